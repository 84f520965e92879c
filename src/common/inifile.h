#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace exam {

// A GBK INI file with the behaviour of Windows private-profile files: a missing file,
// section or key reads as the empty text; writing creates the file and the section;
// sections and keys match without regard to letter case; everything else in the file
// (other sections, keys, comments) is kept. Every write replaces the file atomically.
//
// A value always reads back as it was written: one with a line break or a character that
// GBK cannot encode is refused (errorString() says why), and one that reading would trim
// or unquote is written in quotes.
class IniFile
{
public:
    explicit IniFile(QString path = {});

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    // Files that hold secrets are written readable and writable by their owner only.
    void setOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }
    bool isOwnerOnly() const { return m_ownerOnly; }

    QString read(const QString &section, const QString &key) const;
    int readInt(const QString &section, const QString &key, int fallback = 0) const;
    bool write(const QString &section, const QString &key, const QString &value);
    // Several keys of one section in one replacement of the file, in the given order.
    bool writeEntries(const QString &section, const QList<std::pair<QString, QString>> &entries);
    bool removeKey(const QString &section, const QString &key);
    // Why the last write failed (nothing was written then).
    QString errorString() const { return m_error; }
    // Why a value cannot be written; empty when it can.
    static QString valueProblem(const QString &value);
    // Whether the value can be written; when not, errorString() says why.
    bool accepts(const QString &value);
    QStringList keys(const QString &section) const;
    // The names of the sections, in file order.
    QStringList sections() const;
    // The keys of a section with their values, in file order, from one reading of the file.
    QList<std::pair<QString, QString>> entries(const QString &section) const;

    // Whether a value reaches the file unchanged: one line, every character in GBK.
    static bool canHold(const QString &value);

    // "真" is on, any other text is off.
    static bool isOn(const QString &value);
    // A number within 0.0000001 of 1 is on.
    static bool isNumericOn(const QString &value);
    static QString onText();
    static QString offText();

private:
    QStringList readLines() const;
    bool writeLines(const QStringList &lines);
    bool checkEntries(const QList<std::pair<QString, QString>> &entries);

    QString m_path;
    QString m_error;
    bool m_ownerOnly = false;
};

} // namespace exam
