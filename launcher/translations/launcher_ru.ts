<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>FrontlightDlg</name>
    <message>
        <source>Frontlight</source>
        <translation>Подсветка</translation>
    </message>
</context>
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Choose a language</source>
        <translation>Выберите язык</translation>
    </message>
</context>
<context>
    <name>PowerOffScreen</name>
    <message>
        <source>Powered off</source>
        <translation>Выключено</translation>
    </message>
    <message>
        <source>Battery empty, please charge</source>
        <translation>Батарея разряжена, зарядите её</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Orientation</source>
        <translation>Ориентация</translation>
    </message>
    <message>
        <source>Autostart</source>
        <translation>Автозапуск</translation>
    </message>
    <message>
        <source>Log level</source>
        <translation>Уровень журнала</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Обычный</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>Suspend</source>
        <translation>Сон</translation>
    </message>
    <message>
        <source>Enable sleepcover</source>
        <translation>Реагировать на обложку</translation>
    </message>
    <message>
        <source>Timeout (min)</source>
        <translation>Тайм-аут (мин)</translation>
    </message>
    <message>
        <source>Wallpaper</source>
        <translation>Заставка</translation>
    </message>
    <message>
        <source>Blank screen</source>
        <translation>Пустой экран</translation>
    </message>
    <message>
        <source>Random image</source>
        <translation>Случайное изображение</translation>
    </message>
    <message>
        <source>Book cover</source>
        <translation>Обложка книги</translation>
    </message>
    <message>
        <source>Frontlight</source>
        <translation>Подсветка</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>VirtualKeyboard</name>
    <message>
        <source>Del</source>
        <translation>Стереть</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
</context>
</TS>
