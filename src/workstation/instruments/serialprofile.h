#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

namespace exam {

class IniFile;

// One port's analyser profile: line settings, the item whose results arrive, where each
// sub-item's value lies in a message, and the end-of-message character. The values are
// the texts of "串口配置.ini" (section qktx1), kept as typed; the accessors convert them.
struct SerialProfile
{
    static constexpr int SubItems = 15;

    QString title;        // SFJGKG1: the 串口对比表 profile last shown
    QString item;         // XMMQ1: 项目名称 of the item
    QString portName;     // DK1: "COM1" … "COM10", or a device
    QString baudRate;     // BTN1
    QString dataBits;     // SJWS1
    QString stopBits;     // TZWS1
    QString parityCheck;  // QOXN1: "真" / "假"
    QString parityScheme; // QOXNFA1: "无" / "奇" / "偶"
    QString startOffset;  // QSWJ1: uniform start, from the key's position to its value
    QString valueLength;  // WS1: bytes taken for every value
    std::array<QString, SubItems> keys;     // AS1 …: comparison keys, empty = not received
    std::array<QString, SubItems> starts;   // AQS1 …: per-item start positions
    std::array<QString, SubItems> decimals; // AJDS1 …: "1", "2" or no decimal point
    QString specimenStart;                  // ABHQCQS
    QString specimenLength;                 // ABHQCW
    QString endCode;   // AJQF: the end character's code in decimal; empty or 0 = none
    QString startMode; // DYQC1: "1" uniform start, "2" per-item start

    bool operator==(const SerialProfile &) const = default;

    bool uniformStart() const;
    bool perItemStart() const;
    // Whether each message carries a specimen number: ABHQCQS and ABHQCW both above 0.
    bool hasSpecimenPosition() const;

    // The end character as the profile window shows it and 串口对比表 stores it.
    QString endCharacter() const;
    // Stores the code of the first character typed (empty for none); false, and nothing
    // changed, for a character outside GBK.
    bool setEndCharacter(const QString &typed);
    // The bytes that end a message on the line; empty when there is no end character.
    QByteArray endMark() const;

    // The item name cut to 6 bytes of its GBK text: the write button's caption.
    QString itemPrefix() const;

    // The keys of a port (1 or 2) in the order of the file, and the values in that order.
    static QStringList keyNames(int port);
    QStringList values() const;
    void setValues(const QStringList &values);

    // Integer settings as the readers take them: the leading integer of the text, 0 when
    // there is none.
    static int number(const QString &text);

    // A 串口对比表 row: the columns "写入数据库" writes, with their values.
    QList<std::pair<QString, QString>> tableRow() const;
    // Takes what loading a title takes from a row (keys, starts, decimal rules, specimen
    // number, end character, start mode); the title, item, offset and length stay.
    void applyTableRow(const QHash<QString, QString> &row);
    // The columns applyTableRow() reads.
    static QStringList tableColumnsRead();
};

// The whole of "串口配置.ini": both ports' profiles and the switches of section SFQY.
struct SerialConfig
{
    std::array<SerialProfile, 2> ports;
    std::array<bool, 2> enabled{}; // QY1, QY2: the result entry window receives on the port
    bool imya = false;             // IMYA: port 2's capture box and text loading are shown
    int journalDays = 0;           // RZTS: days the serial journal keeps; 0 = the default

    static QString fileName(); // "串口配置.ini"
    static constexpr int DefaultJournalDays = 30;

    static SerialConfig load(const IniFile &ini);
    static SerialProfile loadProfile(const IniFile &ini, int port);
    static bool readImya(const IniFile &ini);
    int keepJournalDays() const;

    // Writes every key of port 1, then port 2, then QY1 and QY2; IMYA and RZTS are never
    // written, and DYQC1/DYQC2 only when they are "1" or "2". A value the file cannot hold
    // unchanged (a line break, a character outside GBK) is refused before anything is
    // written. On failure error says why.
    bool save(IniFile &ini, QString *error = nullptr) const;
};

} // namespace exam
