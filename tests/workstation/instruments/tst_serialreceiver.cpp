/*
 * Drives SerialReceiver and its helpers end to end over pseudo-terminal pairs. Each test writes a
 * port profile into a temporary site folder and starts a receiver on one end of a pty. An analyser
 * writes to the other end, and the test checks pending counts, write captions and the values a
 * write yields. Messages are framed by the profile's end character and cut into values by fixed
 * positions or by keys. Received bytes go to a per-port day journal, so unwritten messages outlive
 * a closed or killed receiver and come back as held messages. SerialLine's device names and line
 * settings, and SerialJournal's day files, positions, retention and locking, are also tested
 * directly.
 */
#include "common/inifile.h"
#include "ptypair.h"
#include "support/testsupport.h"
#include "workstation/instruments/serialjournal.h"
#include "workstation/instruments/serialline.h"
#include "workstation/instruments/serialreceiver.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <termios.h>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Item name stored in every profile; write() and takeHeld() are given it, or another item, to
// exercise the item check.
const QString Item = u"血常规分析"_s;

// Fixed positions: head R01, specimen 4–7, values at 8, 11, 14, 17, end character CR.
SerialProfile perItemProfile(const QString &device)
{
    SerialProfile p;
    p.item = Item;
    p.portName = device;
    p.baudRate = u"9600"_s;
    p.dataBits = u"8"_s;
    p.stopBits = u"1"_s;
    p.parityCheck = u"假"_s;
    p.parityScheme = u"无"_s;
    p.startMode = u"2"_s;
    p.valueLength = u"3"_s;
    p.endCode = u"13"_s;
    // Decimal rule per value: "1" turns 098 into 9.8, "2" turns 052 into .52, and the empty fourth
    // rule keeps the digits, so 123 stays 123.
    const QStringList rules{u"1"_s, u"2"_s, u"1"_s, QString()};
    for (int m = 0; m < 4; ++m) {
        // Only four keys are set here; the tests expect values[4] of every write to stay unset.
        p.keys[m] = u"K%1"_s.arg(m + 1);
        // Starts are 8, 11, 14 and 17, giving 3-character values back to back after the
        // 7-character head and specimen, so First yields "098", "052", "478" and "123".
        p.starts[m] = QString::number(8 + 3 * m);
        p.decimals[m] = rules[m];
    }
    return p;
}

// Three complete messages for perItemProfile: "R01", a four-digit specimen, four 3-digit values
// and CR. By the rules above they decode to 9.8/.52/47.8/123, 1.1/.22/3.3/44 and 2.1/.32/4.3/55.
const QByteArray First = "R010012098052478123\r";
const QByteArray Second = "R010013011022033044\r";
const QByteArray Third = "R010014021032043055\r";

// A site folder with "串口配置.ini" and the journal folder.
class Site
{
public:
    // QTemporaryDir deletes the folder, with its config and journal, when the Site is destroyed;
    // receivers are declared after the Site so they are destroyed first.
    Site() { Q_ASSERT(m_dir.isValid()); }
    QString config() const { return m_dir.filePath(SerialConfig::fileName()); }
    QString journal() const { return m_dir.filePath(u"串口接收"_s); }
    QString path() const { return m_dir.path(); }

    // Both ports are saved as enabled, and port 2 gets a default profile unless one is passed, so
    // single-port tests still save a two-port config. QVERIFY inside this void helper returns only
    // from the helper, not from the calling test.
    void save(const SerialProfile &port1, const SerialProfile &port2 = {})
    {
        SerialConfig config;
        config.ports = {port1, port2};
        config.enabled = {true, true};
        IniFile ini(this->config());
        QVERIFY(config.save(ini));
    }
    // The receiver reads port number `port` from the saved config and journals into journal().
    // Receivers made from one Site share that folder, which is how a later receiver sees what an
    // earlier one left unwritten.
    std::unique_ptr<SerialReceiver> receiver(int port = 1)
    {
        return std::make_unique<SerialReceiver>(port, config(), journal());
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestSerialReceiver : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs this slot before every test function.
    void init() { test::failOnWarnings(); }

    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        // COMn maps to /dev/ttyS(n-1), other names without a slash get /dev/ in front, and paths
        // pass through unchanged; only upper-case COM is treated as a port number.
        QTest::newRow("COM1") << u"COM1"_s << u"/dev/ttyS0"_s;
        QTest::newRow("COM10") << u"COM10"_s << u"/dev/ttyS9"_s;
        QTest::newRow("bare device") << u"ttyUSB0"_s << u"/dev/ttyUSB0"_s;
        QTest::newRow("path") << u"/dev/ttyS1"_s << u"/dev/ttyS1"_s;
        QTest::newRow("lower case is a device name") << u"com2"_s << u"/dev/com2"_s;
    }
    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, device);
        QCOMPARE(SerialLine::deviceFor(name), device);
        // Checked in every row, independent of the fetched columns.
        QCOMPARE(SerialLine::portChoices().mid(0, 2), (QStringList{u"COM1"_s, u"COM2"_s}));
    }

    void twoMessagesThenWrite()
    {
        Site site;
        // PtyPair creates the pseudo terminal inside the site folder; a() is the end the receiver
        // opens as its port and b() the end the Analyser writes to.
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));
        auto receiver = site.receiver();
        // portError() is printed so that a failed open explains itself.
        QVERIFY2(receiver->start(), qPrintable(receiver->portError()));
        QCOMPARE(receiver->statusText(), pty.a() + u"-血常规打开成功！"_s);
        QVERIFY(!receiver->writeAvailable());
        // The spy is attached after start(), so it counts only changes caused by incoming data.
        QSignalSpy changes(receiver.get(), &SerialReceiver::writeStateChanged);

        test::Analyser analyser(pty.b());
        QVERIFY(analyser.isValid());
        // Both messages go out in one write, yet the receiver splits them at each CR, giving two
        // pending.
        QVERIFY(analyser.send(First + Second));
        // QTRY_COMPARE keeps the event loop running, up to its timeout, until the receiver has
        // read the bytes.
        QTRY_COMPARE(receiver->pendingCount(), 2);
        QVERIFY(receiver->writeAvailable());
        // The caption pairs a short form of the item with the number of pending messages.
        QCOMPARE(receiver->writeCaption(), u"血常规 2"_s);
        QVERIFY(changes.count() >= 1);

        const SerialWrite w = receiver->write(Item);
        QCOMPARE(w.outcome, SerialWrite::Outcome::Written);
        QCOMPARE(w.values[0], u"9.8"_s); // rule 1, 098
        QCOMPARE(w.values[1], u".52"_s); // rule 2, 052
        QCOMPARE(w.values[2], u"47.8"_s);
        QCOMPARE(w.values[3], u"123"_s);
        QVERIFY(!w.values[4].has_value()); // no key: the field keeps what was typed
        QCOMPARE(receiver->writeCaption(), u"血常规 1"_s);
        // The written message is removed from the front of the buffer, leaving only Second.
        QCOMPARE(receiver->buffer().bytes(), Second);
    }

    void wrongItemChangesNothing()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        test::Analyser analyser(pty.b());
        QVERIFY(analyser.send(First));
        QTRY_COMPARE(receiver->pendingCount(), 1);

        // A different item refuses the write and leaves the count, caption and buffer unchanged.
        const SerialWrite w = receiver->write(u"肝功能"_s);
        QCOMPARE(w.outcome, SerialWrite::Outcome::WrongItem);
        QCOMPARE(w.message, u"收到的数据不是本检验项目的！"_s);
        QCOMPARE(receiver->pendingCount(), 1);
        QCOMPARE(receiver->writeCaption(), u"血常规 1"_s);
        QCOMPARE(receiver->buffer().bytes(), First);
    }

    void uniformStartThroughThePort()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        SerialProfile p = perItemProfile(pty.a());
        // Mode 1 searches the text for each key instead of using the fixed starts.
        p.startMode = u"1"_s;
        p.startOffset = u"4"_s;
        p.valueLength = u"4"_s;
        p.keys = {u"WBC"_s, u"RBC"_s, u"HGB"_s, u"PLT"_s};
        site.save(p);
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        test::Analyser analyser(pty.b());
        // Traced on this text, each key is followed by a blank and then the four characters "
        // 6.5", "4.52" and " 135", which give the values with blanks dropped. "hgb" still matches
        // HGB, and no PLT appears.
        QVERIFY(analyser.send("R01 WBC  6.5 RBC 4.52 hgb  135 \r"));
        QTRY_COMPARE(receiver->pendingCount(), 1);
        const SerialWrite w = receiver->write(Item);
        QCOMPARE(w.values[0], u"6.5"_s);
        QCOMPARE(w.values[1], u"4.52"_s);
        QCOMPARE(w.values[2], u"135"_s);
        QCOMPARE(w.values[3], QString()); // PLT missing: the field is emptied
        QVERIFY(!w.values[4].has_value());
        // The one message was consumed by the write, so nothing is left to offer.
        QVERIFY(!receiver->writeAvailable());
    }

    void noEndCharacterShowsTheWriteAtTheFirstByte()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        SerialProfile p = perItemProfile(pty.a());
        // With no end character there is no framing: the first byte alone makes a write available,
        // the caption loses its count, and pendingCount stays 0.
        p.endCode.clear();
        site.save(p);
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        QSignalSpy changes(receiver.get(), &SerialReceiver::writeStateChanged);
        test::Analyser analyser(pty.b());
        QVERIFY(analyser.send("R"));
        QTRY_VERIFY(receiver->writeAvailable());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(receiver->writeCaption(), u"血常规"_s);
        QCOMPARE(receiver->pendingCount(), 0);
    }

    void bothPortsStayApart()
    {
        Site site;
        test::PtyPair pty1(site.path(), u"p1"_s);
        test::PtyPair pty2(site.path(), u"p2"_s);
        QVERIFY(pty1.isValid() && pty2.isValid());
        SerialProfile second = perItemProfile(pty2.a());
        second.item = u"肝功能"_s;
        // Port 2 uses a different item and code 3 as its end character, so each receiver must
        // frame with its own profile.
        second.endCode = u"3"_s;
        site.save(perItemProfile(pty1.a()), second);
        auto one = site.receiver(1);
        auto two = site.receiver(2);
        QVERIFY(one->start() && two->start());
        QCOMPARE(two->statusText(), pty2.a() + u"-肝功能打开成功！"_s);

        test::Analyser a1(pty1.b());
        test::Analyser a2(pty2.b());
        QByteArray sent1;
        QByteArray sent2;
        // Twenty message pairs go out in interleaved pieces, 7 then 13 bytes to port 1 and 5 then
        // 15 to port 2. Every message therefore arrives split and mixed in time with the other
        // port's traffic.
        for (int i = 0; i < 20; ++i) {
            const QByteArray m1 = "R01" + QByteArray::number(1000 + i) + "098052478123\r";
            const QByteArray m2 = "L02" + QByteArray::number(5000 + i) + "111222333444\x03";
            QVERIFY(a1.send(m1.left(7)) && a2.send(m2.left(5)) && a1.send(m1.mid(7)) &&
                    a2.send(m2.mid(5)));
            sent1 += m1;
            sent2 += m2;
        }
        // The byte counts are awaited first so that the exact comparisons below run on complete
        // data.
        QTRY_COMPARE(one->buffer().bytes().size(), sent1.size());
        QTRY_COMPARE(two->buffer().bytes().size(), sent2.size());
        QCOMPARE(one->buffer().bytes(), sent1);
        QCOMPARE(two->buffer().bytes(), sent2);
        QCOMPARE(one->pendingCount(), 20);
        QCOMPARE(two->pendingCount(), 20);
        // Rule 1 turns "111" into 11.1, and the write on port 2 leaves port 1's queue at 20.
        QCOMPARE(two->write(u"肝功能"_s).values[0], u"11.1"_s);
        QCOMPARE(one->pendingCount(), 20);
    }

    void portThatDoesNotOpen_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("realDevice");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("status");
        QTest::newRow("no such device, port 1") << 1 << false << u"8"_s << u"串口1打开未成功"_s;
        QTest::newRow("no such device, port 2") << 2 << false << u"8"_s << u"串口2打开未成功！"_s;
        QTest::newRow("data bits the port cannot take")
            << 1 << true << u"9"_s << u"串口1打开未成功"_s;
    }
    void portThatDoesNotOpen()
    {
        QFETCH(int, port);
        QFETCH(bool, realDevice);
        QFETCH(QString, dataBits);
        QFETCH(QString, status);
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        // A path in the temporary folder that holds no file gives a device that does not exist;
        // the third row opens the real pty but asks for 9 data bits.
        SerialProfile p = perItemProfile(realDevice ? pty.a() : site.path() + u"/none"_s);
        p.dataBits = dataBits;
        // Both ports get the same profile, so the rows differ only in which port starts and
        // whether the device exists.
        site.save(p, p);
        auto receiver = site.receiver(port);
        // A failed start leaves the receiver closed, with a non-empty port error and nothing to
        // write.
        QVERIFY(!receiver->start());
        QVERIFY(!receiver->isOpen());
        QCOMPARE(receiver->statusText(), status);
        QVERIFY(!receiver->portError().isEmpty());
        QVERIFY(!receiver->writeAvailable());
    }

    // Every line setting the profile window offers reaches the port. A pseudo terminal
    // keeps eight data bits and no parity bit: it refuses 6 and 7 data bits and even
    // parity, and the port names the setting it could not take.
    void lineSettingsTheWindowOffers_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("refused"); // the port's error; empty when it opens
        // Every listed baud rate is tried with 8 data bits, 1 stop bit and no parity, and each is
        // expected to open.
        for (const char *baud : {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                 "19200", "38400", "56000", "57600"})
            QTest::newRow(baud) << QString::fromLatin1(baud) << u"8"_s << u"1"_s << u"无"_s
                                << QString();
        QTest::newRow("5 data bits") << u"9600"_s << u"5"_s << u"1"_s << u"无"_s << QString();
        for (const char *bits : {"6", "7"})
            QTest::addRow("%s data bits", bits)
                << u"9600"_s << QString::fromLatin1(bits) << u"1"_s << u"无"_s
                << u"数据位 %1 不可用"_s.arg(QString::fromLatin1(bits));
        // 1.5 stop bits opens; the termios check below expects CSTOPB only for 2 stop bits, so it
        // stays clear here.
        QTest::newRow("1.5 stop bits") << u"9600"_s << u"8"_s << u"1.5"_s << u"无"_s << QString();
        QTest::newRow("odd parity, 2 stop bits")
            << u"9600"_s << u"8"_s << u"2"_s << u"奇"_s << QString();
        QTest::newRow("even parity")
            << u"9600"_s << u"8"_s << u"1"_s << u"偶"_s << u"校验方式 偶 不可用"_s;
    }
    void lineSettingsTheWindowOffers()
    {
        QFETCH(QString, baud);
        QFETCH(QString, dataBits);
        QFETCH(QString, stopBits);
        QFETCH(QString, parity);
        QFETCH(QString, refused);
        // A plain temporary folder is enough, since SerialLine::open is called directly without a
        // site config or receiver.
        QTemporaryDir dir;
        test::PtyPair pty(dir.path(), u"p"_s);
        QVERIFY(pty.isValid());
        SerialProfile p = perItemProfile(pty.a());
        p.baudRate = baud;
        p.dataBits = dataBits;
        p.stopBits = stopBits;
        p.parityScheme = parity;
        QSerialPort port;
        QString error;
        // On refusal open() fills `error`; refused rows check only its prefix.
        const bool opened = SerialLine::open(port, p, &error);
        if (!refused.isEmpty()) {
            QVERIFY(!opened);
            QVERIFY2(error.startsWith(refused), qPrintable(error));
            return;
        }
        QVERIFY2(opened, qPrintable(error));
        QCOMPARE(port.baudRate(), baud.toInt());
        QCOMPARE(int(port.dataBits()), dataBits.toInt());
        // Maps the profile's stop-bit text to the enum QSerialPort should report.
        const QHash<QString, QSerialPort::StopBits> stops{{u"1"_s, QSerialPort::OneStop},
                                                          {u"1.5"_s, QSerialPort::OneAndHalfStop},
                                                          {u"2"_s, QSerialPort::TwoStop}};
        QCOMPARE(port.stopBits(), stops.value(stopBits));
        QCOMPARE(port.parity(), parity == u"奇"_s ? QSerialPort::OddParity : QSerialPort::NoParity);
        // What the terminal itself holds of them.
        termios line{};
        // tcgetattr reads the pty's settings through the port's own descriptor, so the check
        // covers what was applied to the line and not only what QSerialPort reports.
        QCOMPARE(::tcgetattr(int(port.handle()), &line), 0);
        QCOMPARE(bool(line.c_cflag & CSTOPB), stopBits == u"2"_s);
        QCOMPARE(bool(line.c_cflag & PARODD), parity == u"奇"_s);
    }

    // What a closed window left unwritten is never offered as just received: its whole
    // messages are held apart with their arrival time, across windows, until taken or set
    // aside; a partial message is set aside, never joined to the next one received.
    void restoredMessagesAreHeld()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));
        // Taken before sending; every arrival time must fall between one second before this moment
        // and the time of the check.
        const QDateTime sent = QDateTime::currentDateTime();
        {
            auto receiver = site.receiver();
            QVERIFY(receiver->start());
            test::Analyser analyser(pty.b());
            // Sends First, Second and a 5-byte partial head, then writes only First in this
            // window.
            QVERIFY(analyser.send(First + Second + "R0100"));
            // The test waits on the byte count because the partial adds bytes but no complete
            // message.
            QTRY_COMPARE(receiver->buffer().bytes().size(), First.size() + Second.size() + 5);
            QCOMPARE(receiver->write(Item).values[0], u"9.8"_s);
        }
        // Two reopenings in a row show that restoring Second does not duplicate it: the live
        // buffer stays empty and Second appears once among the held messages.
        for (int window = 0; window < 2; ++window) {
            auto receiver = site.receiver();
            QVERIFY(receiver->start());
            QVERIFY(receiver->journalError().isEmpty());
            QVERIFY(receiver->buffer().isEmpty());
            QVERIFY(!receiver->writeAvailable());
            QCOMPARE(receiver->writeCaption(), u"血常规"_s);
            QCOMPARE(receiver->heldMessages().size(), 1); // held once, however often it opens
            const HeldMessage &held = receiver->heldMessages().first();
            QCOMPARE(held.bytes, Second);
            QVERIFY2(held.arrived >= sent.addSecs(-1) &&
                         held.arrived <= QDateTime::currentDateTime(),
                     qPrintable(held.arrived.toString(Qt::ISODateWithMs)));
        }

        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        test::Analyser analyser(pty.b());
        QVERIFY(analyser.send(Third));
        QTRY_COMPARE(receiver->pendingCount(), 1);
        const SerialWrite live = receiver->write(Item);
        QCOMPARE(live.values[0], u"2.1"_s); // not 10.0: the partial "R0100" is not its head
        QCOMPARE(live.values[3], u"55"_s);
        // takeHeld checks the item just as write does, and a wrong item leaves the held message in
        // place.
        QCOMPARE(receiver->takeHeld(u"肝功能"_s).outcome, SerialWrite::Outcome::WrongItem);
        QCOMPARE(receiver->heldMessages().size(), 1);
        const SerialWrite taken = receiver->takeHeld(Item);
        QCOMPARE(taken.outcome, SerialWrite::Outcome::Written);
        QCOMPARE(taken.values[0], u"1.1"_s);
        QCOMPARE(taken.values[3], u"44"_s);
        QVERIFY(receiver->heldMessages().isEmpty());
        // With nothing held, takeHeld reports NoData.
        QCOMPARE(receiver->takeHeld(Item).outcome, SerialWrite::Outcome::NoData);
        receiver.reset();

        // Once Second is taken, a new receiver restores nothing, and the partial "R0100" does not
        // come back either.
        receiver = site.receiver();
        QVERIFY(receiver->start());
        QVERIFY(receiver->heldMessages().isEmpty());
        QVERIFY(receiver->buffer().isEmpty());
    }

    // Set aside, the held messages are offered no more; the day file still has them.
    void heldMessagesSetAside()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));
        {
            auto receiver = site.receiver();
            QVERIFY(receiver->start());
            test::Analyser analyser(pty.b());
            QVERIFY(analyser.send(First + Second));
            QTRY_COMPARE(receiver->pendingCount(), 2);
        }
        {
            auto receiver = site.receiver();
            QVERIFY(receiver->start());
            QCOMPARE(receiver->heldMessages().size(), 2);
            // setHeldAside drops both held messages from what is offered.
            receiver->setHeldAside();
            QVERIFY(receiver->heldMessages().isEmpty());
        }
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        QVERIFY(receiver->heldMessages().isEmpty());
        // Opens the day file directly, through the same journal folder and port name, to compare
        // it with all the bytes sent.
        QFile day(SerialJournal(site.journal(), u"串口1"_s).dayFilePath(QDate::currentDate()));
        QVERIFY(day.open(QIODevice::ReadOnly));
        QCOMPARE(day.readAll(), First + Second);
    }

    // Text loaded from a file is not received: written or not, a window opened later does
    // not offer it, and the received messages around it are consumed as they are written.
    void loadedTextIsNotKept()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));
        {
            auto receiver = site.receiver();
            QVERIFY(receiver->start());
            test::Analyser analyser(pty.b());
            QVERIFY(analyser.send(First));
            QTRY_COMPARE(receiver->pendingCount(), 1);
            // Loaded while First is pending and before Third arrives.
            receiver->loadText(Second);
            QVERIFY(analyser.send(Third));
            QTRY_COMPARE(receiver->pendingCount(), 2);
            QCOMPARE(receiver->write(Item).values[0], u"9.8"_s);
            QCOMPARE(receiver->write(Item).values[0], u"1.1"_s); // the loaded one
        }
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        QCOMPARE(receiver->heldMessages().size(), 1);
        // Only Third, which was received but never written, is held. First was written, and the
        // loaded Second is not held.
        QCOMPARE(receiver->heldMessages().first().bytes, Third);
    }

    void journalKeepsDays()
    {
        QTemporaryDir dir;
        // The injected clock lets the test move between days without waiting; files older than two
        // days are dropped.
        QDate today(2024, 5, 1);
        SerialJournal journal(dir.path(), u"串口1"_s);
        journal.setClock([&today] { return today; });
        journal.setKeepDays(2);
        QByteArray unconsumed;
        // A fresh journal has nothing unconsumed.
        QVERIFY(journal.open(&unconsumed));
        QVERIFY(unconsumed.isEmpty());
        QVERIFY(journal.append("abc"));
        today = today.addDays(1);
        QVERIFY(journal.append("defg"));
        // sync() is called before the checks so that both day files exist on disk.
        QVERIFY(journal.sync());
        QVERIFY(QFile::exists(journal.dayFilePath(QDate(2024, 5, 1))));
        QVERIFY(QFile::exists(journal.dayFilePath(QDate(2024, 5, 2))));
        // These are the group and other read and write bits, and neither the day file nor the
        // journal folder may carry any of them.
        const QFile::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFile::permissions(journal.dayFilePath(today)) & others, QFile::Permissions());
        QCOMPARE(QFile::permissions(dir.path()) & others, QFile::Permissions());

        // Positions of unconsumed bytes, and back.
        using Position = SerialJournal::Position;
        // Worked positions: "abc" sits on 1 May and "defg" on 2 May. Skipping 2 unconsumed bytes
        // lands at offset 2 of 1 May. Skipping 5 passes all 3 bytes of 1 May and 2 of 2 May, which
        // gives 20240502 offset 2.
        const Position second{QDate(2024, 5, 2), 2};
        QCOMPARE(journal.positionAfter(2).toString(), u"20240501 2"_s);
        QCOMPARE(journal.positionAfter(5).toString(), second.toString());
        // Five unconsumed bytes lie before that position; a position before the first day counts
        // 0, and one after the last day counts all 7.
        QCOMPARE(journal.unconsumedBefore(second), 5);
        QCOMPARE(journal.unconsumedBefore(Position{QDate(2024, 4, 30), 9}), 0);
        QCOMPARE(journal.unconsumedBefore(Position{QDate(2024, 5, 3), 0}), 7);
        QCOMPARE(Position::fromString(second.toString()).offset, 2);
        // Only the compact date form that toString writes parses back.
        QVERIFY(!Position::fromString(u"2024-05-02 2"_s).isValid());
        // consume(5) drops "abc" and "de" and leaves "fg", so the first unconsumed byte is now
        // offset 2 of 2 May.
        QVERIFY(journal.consume(5)); // across the two days
        QCOMPARE(journal.positionAfter(0).toString(), second.toString());
        QCOMPARE(journal.unconsumedBefore(second), 0);

        // One process at a time.
        SerialJournal other(dir.path(), u"串口1"_s);
        // While `journal` holds this folder and port open, a second instance fails to open and
        // reports why.
        QVERIFY(!other.open(&unconsumed));
        QVERIFY(!other.errorString().isEmpty());

        journal.close();
        QVERIFY(journal.open(&unconsumed));
        // Reopening returns only the unconsumed tail, so the consume survived the close.
        QCOMPARE(unconsumed, QByteArray("fg"));
        journal.close();

        // The first day is more than two days old: removed when the journal opens.
        today = QDate(2024, 5, 4);
        // On 4 May the 1 May file is three days old and is removed, while 2 May is two days old
        // and keeps its "fg".
        QVERIFY(journal.open(&unconsumed));
        QVERIFY(!QFile::exists(journal.dayFilePath(QDate(2024, 5, 1))));
        QVERIFY(QFile::exists(journal.dayFilePath(QDate(2024, 5, 2))));
        QCOMPARE(unconsumed, QByteArray("fg"));
        // … and at the change of day while it runs, unconsumed or not.
        today = QDate(2024, 5, 5);
        // Appending on 5 May changes the day and removes 2 May even though "fg" was still
        // unconsumed, so reopening yields only "h".
        QVERIFY(journal.append("h"));
        QVERIFY(!QFile::exists(journal.dayFilePath(QDate(2024, 5, 2))));
        journal.close();
        QVERIFY(journal.open(&unconsumed));
        QCOMPARE(unconsumed, QByteArray("h"));
        // Every file of the journal (bytes, times, marker) is its owner's only.
        for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files))
            QVERIFY2((QFile::permissions(file.filePath()) & others) == QFile::Permissions(),
                     qPrintable(file.fileName()));
    }

    void killedWorkstationOffersTheMessageAgain()
    {
        Site site;
        test::PtyPair pty(site.path(), u"p1"_s);
        QVERIFY(pty.isValid());
        site.save(perItemProfile(pty.a()));

        // The helper runs a receiver in a separate process so it can be killed without any
        // clean-up; its stderr is forwarded to the test output.
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(test::binaryPath(u"tests/workstation/instruments/serial_receiver_helper"_s),
                     {site.config(), site.journal()});
        QVERIFY(helper.waitForStarted(5000));
        // Reads helper lines until one starts with `start`, skipping the others, and returns an
        // empty array once no output arrives within 5 seconds.
        const auto expectLine = [&helper](const QByteArray &start) {
            while (helper.canReadLine() || helper.waitForReadyRead(5000)) {
                const QByteArray line = helper.readLine().trimmed();
                if (line.startsWith(start))
                    return line;
            }
            return QByteArray();
        };
        // The helper reports each event on its own line: "open", then "bytes N" as bytes arrive,
        // then "written" with the values after a write command on its stdin.
        QCOMPARE(expectLine("open"), QByteArray("open 1 0"));

        test::Analyser analyser(pty.b());
        QVERIFY(analyser.send(First));
        QVERIFY(!expectLine("bytes " + QByteArray::number(First.size())).isEmpty());
        helper.write("write " + Item.toUtf8() + '\n');
        // "-" marks the fifth value slot, which has no key.
        QVERIFY(expectLine("written").startsWith("written 0 9.8|.52|47.8|123|-"));
        QVERIFY(analyser.send(Second));
        QVERIFY(!expectLine("bytes " + QByteArray::number(Second.size())).isEmpty());
        helper.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(helper.waitForFinished(5000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        // The receiver in this process finds Second held and not First, so the write done before
        // the kill was already recorded in the journal.
        auto receiver = site.receiver();
        QVERIFY(receiver->start());
        QVERIFY2(receiver->journalError().isEmpty(), qPrintable(receiver->journalError()));
        QVERIFY(receiver->buffer().isEmpty());
        QCOMPARE(receiver->heldMessages().size(), 1);
        QCOMPARE(receiver->heldMessages().first().bytes, Second);
        QCOMPARE(receiver->takeHeld(Item).values[0], u"1.1"_s);
    }
};

QTEST_GUILESS_MAIN(TestSerialReceiver)
#include "tst_serialreceiver.moc"
