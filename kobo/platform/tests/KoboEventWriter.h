#pragma once

#include <QByteArray>
#include <QString>

// Writes evdev events the way a Kobo's input device delivers them, for
// tests that put a FIFO where the device would be. struct input_event is a
// timeval (two longs) and then u16 type, u16 code, s32 value: 16 bytes on
// armhf, 24 on x86-64, so a test driving a program of the other
// architecture says which layout it reads.
class KoboEventWriter
{
public:
    enum class Layout {
        Native, // this program's own struct input_event
        Long32, // 32-bit long: armhf, 16 bytes
        Long64  // 64-bit long: x86-64, 24 bytes
    };

    // One record, time stamped now.
    static QByteArray event(quint16 type, quint16 code, qint32 value, Layout layout = Layout::Native);
    // EV_KEY with value 1 (press), 0 (release) or 2 (repeat), then EV_SYN.
    static QByteArray key(quint16 code, qint32 value, Layout layout = Layout::Native);
    // A press and a release.
    static QByteArray click(quint16 code, Layout layout = Layout::Native);

    // Writes the records to path in one write(), without blocking. False
    // (and nothing written) when the path cannot be opened for writing, no
    // reader has it open, or the write is short.
    static bool write(const QString& path, const QByteArray& records);
};
