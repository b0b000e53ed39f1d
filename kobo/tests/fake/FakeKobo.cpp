/*
 * Lays out a device root in a folder and reads back what a program drew there; the test and the
 * preloaded library meet in files under that root. The constructor writes the panel's description
 * and rotation, and environment() points a process at them. The input methods write evdev records
 * into FIFOs, which must exist and have a reader before anything is sent. Pictures are decoded
 * with the description as it stands at the call, and refreshes are counted from the log the
 * library appends to.
 */
#include "FakeKobo.h"

#include "KoboModels.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates missing parent folders and replaces old content. The path needs a '/', since the part
// before the last one becomes the folder.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QMap<QString, QString> readConfig(const QString& root)
{
    // The same values the library assumes for missing keys, so both sides agree on an incomplete
    // description. Later inserts replace earlier ones: bpp=8 from the device and bpp=32 from the
    // state file give 32.
    QMap<QString, QString> c{{"width", "600"}, {"height", "800"}, {"bpp", "8"}, {"grey", "1"}};
    // The panel, then the depth an application set.
    for (const char* name : {"/fake-device.conf", "/fake-fb-state.conf"}) {
        QFile f(root + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            // Skips lines without a key, including the empty piece after the last newline.
            if (eq > 0)
                c.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
        }
    }
    return c;
}

} // namespace

FakeKobo::FakeKobo(const QString& root, const Panel& panel, const QString& productCode, int modelId)
    : root_(root), product_(productCode)
{
    QDir().mkpath(root + "/dev/input");
    writeText(root + "/dev/fb0", QByteArray());
    // Upright portrait, in the model's kernel's counting.
    const KoboModel* model = KoboModels::find(productCode, modelId);
    // An unknown model or a negative rotation counts as 0.
    const int upright = model ? qMax(0, model->deviceRotation(0)) : 0;
    // The rotate file and the upright= key start with the same number, so the device begins in
    // portrait, unswapped.
    writeText(root + "/sys/class/graphics/fb0/rotate", QByteArray::number(upright) + '\n');
    writeText(root + "/fake-device.conf",
              QStringLiteral("width=%1\nheight=%2\nbpp=%3\ngrey=%4\ndriver=%5\nwait=%6\nupright=%7\npanel_turns=%8\n")
                  .arg(panel.width)
                  .arg(panel.height)
                  .arg(panel.bpp)
                  .arg(panel.grey ? 1 : 0)
                  .arg(panel.driver, panel.waitTimesOut ? "timeout" : "ok")
                  .arg(upright)
                  .arg(model ? model->panelTurns : 0)
                  .toLatin1());
    // The Allwinner display: the ION allocator and the display engine.
    if (panel.driver == QLatin1String("sunxi")) {
        writeText(root + "/dev/ion", QByteArray());
        writeText(root + "/dev/disp", QByteArray());
    }
    // The model id fills the last three digits of the line: 7 becomes 007.
    writeText(root + "/mnt/onboard/.kobo/version",
              QStringLiteral("N000000000000,4.1.15,4.30.18838,4.1.15,4.1.15,00000000-0000-0000-0000-000000000%1\n")
                  .arg(modelId, 3, 10, QLatin1Char('0'))
                  .toLatin1());
}

QString FakeKobo::library()
{
    return QStringLiteral(FAKEKOBO_PATH);
}

QString FakeKobo::fbsetTool()
{
    return QStringLiteral(FAKEFBSET_PATH);
}

QProcessEnvironment FakeKobo::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    env.insert("LD_PRELOAD", library());
    // A sanitized program wants its runtime first among the libraries, and
    // the preload comes before it. Putting the runtime into the preload
    // list as well would load it into every shell script the launcher runs;
    // the check is switched off instead: the fake allocates nothing and
    // hands its other ioctls on to the runtime's.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    env.insert("QUILLWORKS_DEVICE_ROOT", root_);
    env.insert("PRODUCT", product_);
    env.insert("QT_QPA_PLATFORM", "kobo");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool FakeKobo::makeInputFifo(const QString& name) const
{
    const QString path = root_ + "/dev/input/" + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    // mkfifo() does not replace an existing file, so a second call with the same name returns
    // false.
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool FakeKobo::makeKeyDevice(const QString& name, const QByteArray& deviceName, const QVector<int>& codes) const
{
    QByteArray description = "name=" + deviceName + "\nkeys=";
    for (int code : codes)
        description += QByteArray::number(code) + ' ';
    description += '\n';
    // The description goes first because the library recognises the device by it; a FIFO that
    // appeared earlier could be opened and queried as an ordinary file.
    return writeText(root_ + "/fake-input/" + name, description) && makeInputFifo(name);
}

bool FakeKobo::writeKey(const QString& name, int code, bool press) const
{
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of hanging the
    // test.
    const int fd =
        ::open(QFile::encodeName(root_ + "/dev/input/" + name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    input_event ev[2];
    std::memset(ev, 0, sizeof ev);
    ev[0].type = EV_KEY;
    ev[0].code = quint16(code);
    ev[0].value = press ? 1 : 0;
    ev[1].type = EV_SYN;
    ev[1].code = SYN_REPORT;
    // Both records go in one write, small enough for a pipe to take whole or not at all, so a
    // reader does not get the key without its SYN_REPORT.
    const bool ok = ::write(fd, ev, sizeof ev) == ssize_t(sizeof ev);
    ::close(fd);
    return ok;
}

bool FakeKobo::tap(const QString& name, int rawX, int rawY) const
{
    const int fd =
        ::open(QFile::encodeName(root_ + "/dev/input/" + name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Two frames, each closed by SYN_REPORT: contact 1 lands in slot 0 at the raw position, then
    // tracking id -1 lifts it. The slot stays selected, so the second frame need not name it.
    const int records[][3] = {
        {EV_ABS, ABS_MT_SLOT, 0},          {EV_ABS, ABS_MT_TRACKING_ID, 1}, {EV_ABS, ABS_MT_POSITION_X, rawX},
        {EV_ABS, ABS_MT_POSITION_Y, rawY}, {EV_KEY, BTN_TOUCH, 1},          {EV_SYN, SYN_REPORT, 0},
        {EV_ABS, ABS_MT_TRACKING_ID, -1},  {EV_KEY, BTN_TOUCH, 0},          {EV_SYN, SYN_REPORT, 0}};
    QByteArray data;
    for (const auto& r : records) {
        input_event ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = quint16(r[0]);
        ev.code = quint16(r[1]);
        ev.value = r[2];
        data.append(reinterpret_cast<const char*>(&ev), sizeof ev);
    }
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    ::close(fd);
    return ok;
}

QImage FakeKobo::screen() const
{
    return screenOf(root_);
}

// The Allwinner panel holds its own layout; shown as the program laid the
// picture out for the last update, turning back the angle it gave.
static QImage sunxiScreenOf(const QString& root, const QMap<QString, QString>& c)
{
    int w = c.value("width").toInt(), h = c.value("height").toInt();
    // The file is in the panel's layout: 600 x 800 with panel_turns=1 is stored as 600 rows of 800
    // bytes.
    if (c.value("panel_turns").toInt() % 2 != 0)
        std::swap(w, h);
    QFile panel(root + "/fake-panel.y8");
    if (w <= 0 || h <= 0 || !panel.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = panel.readAll();
    if (data.size() < w * h)
        return QImage();
    int angle = 0;
    QFile log(root + "/fake-fb.log");
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : log.readAll().split('\n')) {
            const int at = line.indexOf(" rotate=");
            // The last matching line wins, as the log is in order of time; 8 is the length of "
            // rotate=". With no update logged the angle stays 0.
            if (line.startsWith("update sunxi pid=") && at > 0)
                angle = line.mid(at + 8).split(' ').first().toInt();
        }
    }
    // A copy: the image must not point into data, which goes at the return
    // (transformed() hands back the same image when there is nothing to turn).
    const QImage native =
        QImage(reinterpret_cast<const uchar*>(data.constData()), w, h, w, QImage::Format_Grayscale8).copy();
    // The library turned the layer counter-clockwise by this angle and rotate() turns clockwise,
    // which undoes it: at 90, an 800 x 600 panel comes back as 600 x 800.
    return native.transformed(QTransform().rotate(angle));
}

QImage FakeKobo::screenOf(const QString& root)
{
    const QMap<QString, QString> c = readConfig(root);
    if (c.value("driver") == QLatin1String("sunxi"))
        return sunxiScreenOf(root, c);
    int w = c.value("width").toInt(), h = c.value("height").toInt();
    const int bpp = c.value("bpp").toInt();
    QFile rotate(root + "/sys/class/graphics/fb0/rotate");
    const int upright = c.value("upright").toInt();
    // Only an odd number of quarter turns from upright swaps the sides. The test is against 0
    // because the remainder can be negative: rotate 0 with upright 3 gives -1.
    if (rotate.open(QIODevice::ReadOnly) && (rotate.readAll().trimmed().toInt() - upright) % 2 != 0)
        std::swap(w, h);
    QFile fb(root + "/dev/fb0");
    if (w <= 0 || h <= 0 || (bpp != 8 && bpp != 16 && bpp != 32) || !fb.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = fb.readAll();
    // Rows have no padding, matching the line length the library reports: 600 pixels at 16 bits
    // take 1200 bytes.
    const int stride = w * bpp / 8;
    // A longer file is accepted, since the library grows it but does not shrink it when the depth
    // drops.
    if (data.size() < stride * h)
        return QImage();
    const QImage::Format format = bpp == 8    ? QImage::Format_Grayscale8
                                  : bpp == 16 ? QImage::Format_RGB16
                                              : QImage::Format_RGB32;
    return QImage(reinterpret_cast<const uchar*>(data.constData()), w, h, stride, format).copy();
}

QStringList FakeKobo::ioctlLog() const
{
    QFile f(root_ + "/fake-fb.log");
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    // Without empty parts, the list's size is the number of entries so far, which can be passed
    // later as fromLine to count only what follows.
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

int FakeKobo::refreshes(int fromLine) const
{
    // A fromLine past the end gives an empty list and so 0.
    const QStringList lines = ioctlLog().mid(fromLine);
    return int(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("update "); }));
}

int FakeKobo::flashes(int fromLine) const
{
    // The library puts the mark last on the line, after the marker or, on sunxi, the flags.
    const QStringList lines = ioctlLog().mid(fromLine);
    return int(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith(" FLASH"); }));
}
