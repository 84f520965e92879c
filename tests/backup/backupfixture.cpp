/*
 * Helpers the backup tests share: they build a template SQLite file holding the backup tables,
 * create and fill the shared tables with values that vary by seed, and render tables as text lines
 * that compare equal across engines. Backup files are edited by unpacking the database inside to
 * "<path>.db", working on that plain file, and packing it back. unpack underlies editBackup and
 * uncompress, and withoutDigests goes through editBackup. fillEveryColumn asks valueFor for each
 * column's value and inserts every table inside one transaction.
 */
#include "backupfixture.h"

#include "backup/backupfile.h"
#include "schema/schema.h"

#include <QFile>

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace exam::test {

bool makeTemplate(const QString &path)
{
    ExamDatabase db;
    // The && short-circuits, so the tables are only created once the file has opened; either step
    // failing gives false.
    return db.openSqlite(path, true) && Schema::create(db, Schema::backupTables());
}

bool createSharedTables(ExamDatabase &db)
{
    return Schema::create(db, Schema::sharedTables());
}

QString unpack(const QString &path)
{
    const QString db = path + u".db"_s;
    // An earlier unpack of the same backup may have left "<path>.db" behind; it is removed so
    // decompression starts from nothing.
    BackupFiles::remove(db);
    QString error;
    // The error text is dropped; callers only see an empty path on failure.
    return BackupFiles::decompress(path, db, &error) ? db : QString();
}

bool editBackup(const QString &path, const QStringList &statements)
{
    const QString plain = unpack(path);
    if (plain.isEmpty())
        return false;
    {
        // The connection lives in its own block so it is gone before the plain file is packed and
        // then removed.
        ExamDatabase db;
        if (!db.openSqlite(plain))
            return false;
        for (const QString &sql : statements) {
            // Stops at the first statement that fails and logs it with the database's message; the
            // backup file itself stays as it was, since nothing is packed.
            if (!db.exec(sql)) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(db.lastError().message));
                return false;
            }
        }
    }
    QString error;
    const bool packed = BackupFiles::compress(plain, path, &error);
    // The unpacked copy is removed whether or not packing worked; the result is packing's alone.
    BackupFiles::remove(plain);
    return packed;
}

bool uncompress(const QString &path)
{
    const QString plain = unpack(path);
    // The steps short-circuit in order: a failed unpack keeps the backup, and the plain database
    // only takes the backup's name after the compressed file is gone.
    return !plain.isEmpty() && QFile::remove(path) && QFile::rename(plain, path);
}

bool withoutDigests(const QString &path)
{
    // CREATE TABLE … AS keeps just 表名 and 行数, so every other column of 备份信息, 摘要 among them, is
    // lost once the old table is dropped and the copy takes its name.
    return editBackup(path, {u"CREATE TABLE 旧信息 AS SELECT 表名, 行数 FROM 备份信息"_s,
                             u"DROP TABLE 备份信息"_s, u"ALTER TABLE 旧信息 RENAME TO 备份信息"_s});
}

QByteArray pictureBytes(int seed)
{
    QByteArray bytes;
    // Byte i is (i + seed) mod 256, so 512 bytes run through all 256 values twice; seed 1 gives 1,
    // 2, …, 255, 0, 1, ….
    for (int i = 0; i < 512; ++i)
        bytes.append(char((i + seed) & 0xff));
    return bytes;
}

namespace {

// With n = row + seed, each type gets a value that differs by row and seed. Example, column 项目十三,
// seed 1, row 0: n = 1, so the text is "项目十三·1", a tab, "行0", a line break, literal backslashes
// and quotes, then 7 (n × 7).
QVariant valueFor(const Table &table, const Column &column, int row, int seed)
{
    const int n = row + seed;
    switch (column.type) {
    case ColumnType::Text:
        // One NULL and one empty text in every table with more than one text column.
        if (row == 1 && column.name != table.columns.constLast().name && column.name.endsWith(u'5'))
            return QVariant(QMetaType::fromType<QString>());
        if (row == 2 && column.name.endsWith(u'4'))
            return QString::fromLatin1(""); // empty, not NULL
        return u"%1·%2\t行%3\n\\N\\x41'\"%4"_s.arg(column.name).arg(seed).arg(row).arg(n * 7);
    case ColumnType::DateTime:
        // Row 0 of seed 1 gives n = 1: 2024-03-06 at 08:01:03.346, one day and 1001 ms past the
        // base; each further n adds the same again.
        return QDateTime(QDate(2024, 3, 5).addDays(n), QTime(8, 1, 2, 345).addMSecs(n * 1001));
    case ColumnType::YesNo:
        // The parity of n plus the name's length, so consecutive rows alternate and columns with
        // names of different parity differ on the same row.
        return (n + int(column.name.size())) % 2 == 1;
    case ColumnType::Binary:
        return pictureBytes(n);
    case ColumnType::Integer:
        return 1000 + n;
    case ColumnType::AutoNumber:
        return {};
    }
    // Only reached for a type value that none of the cases names.
    return {};
}

} // namespace

bool fillEveryColumn(ExamDatabase &db, int rows, int seed)
{
    // Every table's rows go in one transaction; an insert that fails returns false before commit,
    // and otherwise the result is whether the commit succeeds.
    Transaction transaction(db);
    for (const Table &table : Schema::sharedTables()) {
        // The schema's own row, no data.
        if (table.name == Schema::versionTable())
            continue;
        // The column list and each row's values both skip AutoNumber columns in table order, so
        // the two stay aligned for the insert.
        QStringList columns;
        for (const Column &c : table.columns) {
            if (c.type != ColumnType::AutoNumber)
                columns << c.name;
        }
        for (int row = 0; row < rows; ++row) {
            QVariantList values;
            for (const Column &c : table.columns) {
                if (c.type == ColumnType::AutoNumber)
                    continue;
                // The value may be replaced below: row 0 of seed 1 becomes "病人单号-1-0" in both
                // 病人资料主表 and 病人图片, so each picture row points at the visit of the same row and
                // seed.
                QVariant v = valueFor(table, c, row, seed);
                // Visit numbers are unique; a picture is one of a visit.
                if ((table.name == u"病人资料主表"_s &&
                     (c.name == u"病人单号"_s || c.name == u"流水号"_s)) ||
                    (table.name == u"病人图片"_s && c.name == u"病人单号"_s))
                    v = u"%1-%2-%3"_s.arg(c.name).arg(seed).arg(row);
                values << v;
            }
            // The dialect builds the insert from the table name and the same column list, so
            // values bind in that order.
            if (!db.exec(db.dialect().insert(table.name, columns), values))
                return false;
        }
    }
    return transaction.commit();
}

QStringList dumpTable(ExamDatabase &db, const CopyTable &table)
{
    QStringList out;
    bool ok = false;
    // Rows come back in the order of table.key and columns in the copy's order, so two dumps line
    // up row by row.
    const QList<QSqlRecord> records =
        db.records(u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(table.columnNames().join(u", "_s),
                                                          table.name, table.key),
                   {}, &ok);
    if (!ok)
        return {u"<failed: %1>"_s.arg(db.lastError().message)};
    for (const QSqlRecord &record : records) {
        QStringList fields;
        for (int i = 0; i < table.columns.size(); ++i) {
            const QVariant v = record.value(i);
            // NULL prints as "<null>" while an empty text prints as nothing, keeping the two
            // apart.
            if (v.isNull()) {
                fields << u"<null>"_s;
                continue;
            }
            // Each type is put in one form: date-times through dateTimeFormat(), yes/no as 1 or 0,
            // binary as lower-case hex and numbers through toLongLong, so a value read from either
            // engine prints the same.
            switch (table.columns.at(i).type) {
            case ColumnType::DateTime:
                fields << toDateTime(v).toString(dateTimeFormat());
                break;
            case ColumnType::YesNo:
                fields << (toYesNo(v) ? u"1"_s : u"0"_s);
                break;
            case ColumnType::Binary:
                fields << QString::fromLatin1(v.toByteArray().toHex());
                break;
            case ColumnType::Integer:
            case ColumnType::AutoNumber:
                fields << QString::number(v.toLongLong());
                break;
            case ColumnType::Text:
                fields << v.toString();
                break;
            }
        }
        // The fields of a row are joined with '|' into one line.
        out << fields.join(u'|');
    }
    return out;
}

QMap<QString, QStringList> dumpTables(ExamDatabase &db, const QList<CopyTable> &tables)
{
    // Keyed by table name; comparing two such maps compares every table at once.
    QMap<QString, QStringList> out;
    for (const CopyTable &t : tables)
        out.insert(t.name, dumpTable(db, t));
    return out;
}

} // namespace exam::test
