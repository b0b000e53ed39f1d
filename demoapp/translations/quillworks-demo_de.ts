<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DemoWindow</name>
    <message>
        <source>Quillworks demo</source>
        <translation>Quillworks-Demo</translation>
    </message>
    <message>
        <source>Quillworks demo application</source>
        <translation>Quillworks-Demoanwendung</translation>
    </message>
    <message>
        <source>Language: %1   Log level: %2
Commands to: %3
Notices from: %4</source>
        <translation>Sprache: %1   Protokollstufe: %2
Befehle an: %3
Meldungen von: %4</translation>
    </message>
    <message>
        <source>(not set)</source>
        <translation>(nicht gesetzt)</translation>
    </message>
    <message>
        <source>Sleep now</source>
        <translation>Jetzt schlafen</translation>
    </message>
    <message>
        <source>Light +</source>
        <translation>Licht +</translation>
    </message>
    <message>
        <source>Light -</source>
        <translation>Licht -</translation>
    </message>
    <message>
        <source>Light on/off</source>
        <translation>Licht an/aus</translation>
    </message>
    <message>
        <source>Light dialog</source>
        <translation>Licht-Dialog</translation>
    </message>
    <message>
        <source>No full updates</source>
        <translation>Keine Vollaktualisierung</translation>
    </message>
    <message>
        <source>Release input %1 s
(c-, then c+)</source>
        <translation>Eingabe %1 s freigeben
(c-, dann c+)</translation>
    </message>
    <message>
        <source>Close the launcher</source>
        <translation>Launcher beenden</translation>
    </message>
    <message>
        <source>Quit this app
(back to the list)</source>
        <translation>App beenden
(zurück zur Liste)</translation>
    </message>
    <message>
        <source>Notices from the launcher:</source>
        <translation>Meldungen des Launchers:</translation>
    </message>
    <message>
        <source>Cannot listen for notices: %1</source>
        <translation>Meldungen können nicht empfangen werden: %1</translation>
    </message>
    <message>
        <source>Asked the launcher for notices (n+). Press the power button (F1) or &quot;Sleep now&quot; and wake up again.</source>
        <translation>Meldungen beim Launcher angefordert (n+). Drücken Sie die Ein-/Aus-Taste (F1) oder „Jetzt schlafen“ und wecken Sie das Gerät wieder.</translation>
    </message>
    <message>
        <source>Started with --no-notices: without &quot;n+&quot; the launcher tells us nothing.</source>
        <translation>Mit --no-notices gestartet: ohne „n+“ meldet der Launcher nichts.</translation>
    </message>
    <message>
        <source>Sent &quot;%1&quot;.</source>
        <translation>„%1“ gesendet.</translation>
    </message>
    <message>
        <source>Could not send &quot;%1&quot;: %2</source>
        <translation>„%1“ konnte nicht gesendet werden: %2</translation>
    </message>
    <message>
        <source>Sent &quot;c+&quot;: the launcher reads touch and keys again.</source>
        <translation>„c+“ gesendet: der Launcher liest Touchscreen und Tasten wieder.</translation>
    </message>
    <message>
        <source>Sent &quot;c-&quot;: the launcher ignores touch and keys (the power button too). An application that owns the input does this. &quot;c+&quot; follows in %1 s.</source>
        <translation>„c-“ gesendet: der Launcher ignoriert Touchscreen und Tasten (auch die Ein-/Aus-Taste). So übernimmt eine Anwendung die Eingabe. „c+“ folgt in %1 s.</translation>
    </message>
</context>
<context>
    <name>LauncherLink</name>
    <message>
        <source>QUILLWORKS_FIFO1 is not set: not started by the launcher?</source>
        <translation>QUILLWORKS_FIFO1 ist nicht gesetzt: nicht vom Launcher gestartet?</translation>
    </message>
    <message>
        <source>The launcher does not read its pipe.</source>
        <translation>Der Launcher liest seine Pipe nicht.</translation>
    </message>
    <message>
        <source>The command was cut short.</source>
        <translation>Der Befehl wurde abgeschnitten.</translation>
    </message>
    <message>
        <source>QUILLWORKS_FIFO2 is not set: not started by the launcher?</source>
        <translation>QUILLWORKS_FIFO2 ist nicht gesetzt: nicht vom Launcher gestartet?</translation>
    </message>
    <message>
        <source>%1 is not a named pipe.</source>
        <translation>%1 ist keine benannte Pipe.</translation>
    </message>
</context>
</TS>
