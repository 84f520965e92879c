/*
 * Tests the report printing layer: placeholder filling of HTML templates, the parameter list each
 * report family offers, template loading across encodings, margin and template-name parsing, logo
 * lookup, the bundled default templates and their installation, and the PDF report archive. Most
 * cases are data-driven: each _data slot fills a table and the matching slot runs once per row,
 * fetching its columns by name. The helpers in the anonymous namespace turn compact "name=value"
 * strings into ReportParameters, look up a single parameter, and write raw bytes to disk. Each
 * case works in its own QTemporaryDir, so no state carries over between rows.
 */
#include "common/gbk.h"
#include "common/inifile.h"
#include "common/site.h"
#include "reportfixture.h"
#include "support/testsupport.h"
#include "workstation/reports/defaultreporttemplates.h"
#include "workstation/reports/printsettings.h"
#include "workstation/reports/reportarchive.h"
#include "workstation/reports/reportdata.h"
#include "workstation/reports/reporttemplate.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// Splits each entry at its first '=': section(u'=', 0, 0) keeps the text before it and
// section(u'=', 1) everything after, so "a=b=c" gives name "a" and value "b=c". An entry with no
// '=' gives the whole string as the name and an empty value.
ReportParameters parametersFrom(const QStringList &pairs)
{
    ReportParameters out;
    for (const QString &pair : pairs)
        out << ReportParameter{pair.section(u'=', 0, 0), pair.section(u'=', 1)};
    return out;
}

// Linear scan that returns the first parameter with the name. *found is cleared first, so a
// missing name yields an empty value and found == false, which the parameters test uses to tell an
// absent parameter from one that is present but empty.
QString valueOf(const ReportParameters &parameters, const QString &name, bool *found)
{
    *found = false;
    for (const ReportParameter &p : parameters) {
        if (p.name == name) {
            *found = true;
            return p.value;
        }
    }
    return {};
}

// Reports success only when the open succeeds and every byte is written. WriteOnly truncates, so
// this also overwrites an installed template later in the file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each field carries a distinct value so the parameters test can trace where a parameter comes
// from. lines is indexed from 0 while parameter names count from 1: lines[2].unit appears as 单位3,
// lines[1].prompt as 提示2 and lines[14].result as 结果15.
ReportData sampleData()
{
    ReportData d;
    d.patientNumber = u"20240305001"_s;
    d.name = u"张三"_s;
    d.item = u"胸部正位片"_s;
    d.bodySite = u"左肺"_s;
    d.advice = u"复查"_s;
    d.examDate = u"2024-03-05 10:11:12"_s;
    d.registrationDate = u"2024-03-04"_s;
    d.lines[2].unit = u"g/L"_s;
    d.lines[1].prompt = u"↑"_s;
    d.lines[14].result = u"阳性"_s;
    return d;
}

} // namespace

class TestReportTemplate : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and turns any Qt warning into a failure, so cases that
    // expect a warning must ignore it explicitly.
    void init() { test::failOnWarnings(); }

    void fill_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parameters");
        QTest::addColumn<QString>("filled");
        QTest::newRow("value") << u"<p>{{姓名}}</p>"_s << QStringList{u"姓名=张三"_s}
                               << u"<p>张三</p>"_s;
        // Blanks around the name inside the braces are trimmed, so both spellings resolve to the
        // same parameter.
        QTest::newRow("blanks inside the braces")
            << u"{{ 结果1 }}|{{结果1}}"_s << QStringList{u"结果1=5.2"_s} << u"5.2|5.2"_s;
        // Values are HTML-escaped, including double quotes, so a value cannot inject markup into
        // the template.
        QTest::newRow("escaped") << u"<td>{{影像所示}}</td>"_s
                                 << QStringList{u"影像所示=<b>A&B</b> \"x\""_s}
                                 << u"<td>&lt;b&gt;A&amp;B&lt;/b&gt; &quot;x&quot;</td>"_s;
        // CRLF and bare LF each become a single <br/>; a CRLF must not turn into two breaks.
        QTest::newRow("line breaks")
            << u"{{影像所示}}"_s << QStringList{u"影像所示=第一行\r\n第二行\n第三行"_s}
            << u"第一行<br/>第二行<br/>第三行"_s;
        // A placeholder with no matching parameter is replaced by an empty string, not kept as
        // written.
        QTest::newRow("no such parameter")
            << u"[{{建议}}]"_s << QStringList{u"姓名=张三"_s} << u"[]"_s;
        // An HTML editor may percent-encode the braces and name inside an attribute; fill still
        // recognises such a placeholder and writes the raw value.
        QTest::newRow("percent-encoded by an editor")
            << u"<img src=\"%7B%7B%E5%8C%BB%E9%99%A2%E6%A0%87%E5%BF%97%7D%7D\">"_s
            << QStringList{u"医院标志=file:///site/标志.bmp"_s}
            << u"<img src=\"file:///site/标志.bmp\">"_s;
        // Filling is a single pass: text inserted from a value is not scanned again, so the {{性别}}
        // it contains survives while the real placeholder after it is filled.
        QTest::newRow("a value with braces is not filled again")
            << u"{{姓名}}{{性别}}"_s << QStringList{u"姓名={{性别}}"_s, u"性别=男"_s}
            << u"{{性别}}男"_s;
        // Stray braces print as written and leave the placeholders after them alone.
        const QString blanks(5000, u' ');
        // The unmatched opening stays literal even when it is followed by a long run of 5000
        // blanks, and the real placeholders after it, including the one with inner blanks, are
        // still filled.
        QTest::newRow("a stray opening before many blanks")
            << u"{{"_s + blanks + u"<p>{{姓名}}</p>{{ 性别 }}"_s
            << QStringList{u"姓名=张三"_s, u"性别=男"_s} << u"{{"_s + blanks + u"<p>张三</p>男"_s;
        // In "{{{姓名}}" the outer brace is kept and the rest fills, giving "{张三". A lone " }}"
        // stays, a name containing a brace ("a{b") is not a placeholder, and a trailing "{{性别"
        // with no closing braces stays unfilled.
        QTest::newRow("braces that are no placeholder")
            << u"{ {{{姓名}} }} {{a{b}} {{性别"_s << QStringList{u"姓名=张三"_s, u"性别=男"_s}
            << u"{ {张三 }} {{a{b}} {{性别"_s;
        // 3000 encoded openings with no closing on their own line are left encoded. The
        // placeholder on the next line uses lowercase hex escapes and is still decoded and filled.
        const QString openings = u"%7B%7B"_s.repeated(3000);
        QTest::newRow("percent-encoded openings without an end on their line")
            << openings + u"\n<img src=\"%7b%7b%E5%A7%93%E5%90%8D%7d%7d\">"_s
            << QStringList{u"姓名=张三"_s} << openings + u"\n<img src=\"张三\">"_s;
    }
    void fill()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parameters);
        QFETCH(QString, filled);
        QCOMPARE(ReportTemplate::fill(text, parametersFrom(parameters)), filled);
    }

    // Families are stored as int because the enum is not a registered QTest column type; the test
    // slot casts them back.
    void parameters_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        const int rad = int(ReportFamily::Radiology);
        const int us = int(ReportFamily::Ultrasound);
        const int lab = int(ReportFamily::Laboratory);
        // Radiology fills 检查部位 from the item, while ultrasound uses the separate bodySite field.
        QTest::newRow("radiology: body site is the item")
            << rad << u"检查部位"_s << true << u"胸部正位片"_s;
        QTest::newRow("ultrasound: body site of its own")
            << us << u"检查部位"_s << true << u"左肺"_s;
        QTest::newRow("radiology: advice") << rad << u"建议"_s << true << u"复查"_s;
        // Ultrasound offers no 建议 parameter at all, so found must come back false, not merely an
        // empty value.
        QTest::newRow("ultrasound: no advice") << us << u"建议"_s << false << QString();
        // The exam date is cut to its first ten characters: "2024-03-05 10:11:12" becomes
        // "2024-03-05". The registration date is already ten characters and passes through
        // unchanged.
        QTest::newRow("exam date cut to 10") << rad << u"检查日期"_s << true << u"2024-03-05"_s;
        QTest::newRow("request date as given") << us << u"申请日期"_s << true << u"2024-03-04"_s;
        QTest::newRow("lab: date cut to 10") << lab << u"检验日期"_s << true << u"2024-03-05"_s;
        QTest::newRow("lab: sent date") << lab << u"送检日期"_s << true << u"2024-03-04"_s;
        QTest::newRow("lab: unit 3") << lab << u"单位3"_s << true << u"g/L"_s;
        QTest::newRow("lab: prompt 2") << lab << u"提示2"_s << true << u"↑"_s;
        QTest::newRow("lab: result 15") << lab << u"结果15"_s << true << u"阳性"_s;
        // Only fifteen result lines exist, so 结果16 is not offered.
        QTest::newRow("lab: no 16th row") << lab << u"结果16"_s << false << QString();
        QTest::newRow("lab: no imaging findings") << lab << u"影像所示"_s << false << QString();
    }
    // Builds the whole parameter list for the family from sampleData, then checks both the value
    // and whether the name was present.
    void parameters()
    {
        QFETCH(int, family);
        QFETCH(QString, name);
        QFETCH(bool, present);
        QFETCH(QString, value);
        bool found = false;
        QCOMPARE(valueOf(reportParameters(ReportFamily(family), sampleData()), name, &found),
                 value);
        QCOMPARE(found, present);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("text");
        // The 'bytes' column documents that an empty value means no file is written; the "empty
        // file" row therefore uses a lone newline, which still counts as empty content and does
        // not load.
        QTest::newRow("missing") << QByteArray() << false << QString();
        QTest::newRow("empty file") << QByteArray("\n") << false << QString();
        // Binary content is refused rather than decoded as text.
        QTest::newRow("binary") << QByteArray("GRF\0\x01<x>", 8) << false << QString();
        // Bytes without a BOM or charset declaration are read as GBK.
        QTest::newRow("GBK") << Gbk::encode(u"<p>检验报告单</p>"_s) << true
                             << u"<p>检验报告单</p>"_s;
        // The UTF-8 byte-order mark is recognised and stripped from the loaded text.
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF") + u"<p>报告</p>"_s.toUtf8() << true << u"<p>报告</p>"_s;
        // A meta charset declaration selects UTF-8; the declaration itself stays in the loaded
        // text.
        QTest::newRow("UTF-8 declared") << (u"<meta charset=\"utf-8\"><p>报告</p>"_s).toUtf8()
                                        << true << u"<meta charset=\"utf-8\"><p>报告</p>"_s;
    }
    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"模板.html"_s);
        // The "missing" row writes nothing, so load sees a path that does not exist.
        if (!bytes.isEmpty())
            QVERIFY(writeFile(path, bytes));
        ReportTemplate t;
        // For a fresh template a failed load leaves text() empty, which the expected empty strings
        // check.
        QCOMPARE(t.load(path), loads);
        QCOMPARE(t.text(), text);
        // A folder (the path of an empty template key) does not load either.
        QVERIFY(!t.load(dir.path()));
    }

    void margins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("millimetres");
        QTest::newRow("whole") << u"15"_s << 15;
        // parseMargin keeps only the leading whole millimetres: "2.5" gives 2 and " 10mm" gives
        // 10. Empty text, non-numeric text and negative values all give 0.
        QTest::newRow("fraction cut") << u"2.5"_s << 2;
        QTest::newRow("blanks and unit") << u" 10mm"_s << 10;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("text") << u"abc"_s << 0;
        QTest::newRow("negative") << u"-3"_s << 0;
    }
    void margins()
    {
        QFETCH(QString, text);
        QFETCH(int, millimetres);
        QCOMPARE(PrintSettings::parseMargin(text), millimetres);
    }

    // templateNameForFile returns the path relative to the site's 打印格式 folder, keeping any
    // subfolder, and returns an empty optional for a file outside it or for the folder itself.
    // value_or(u"-"_s) makes an empty result show as "-" in a failure message. The long name shows
    // the result is not shortened.
    void templateNameForChosenFile()
    {
        const QString site = u"/sites/a"_s;
        QCOMPARE(PrintSettings::templateNameForFile(site, u"/sites/a/打印格式/检验.html"_s)
                     .value_or(u"-"_s),
                 u"检验.html"_s);
        QCOMPARE(
            PrintSettings::templateNameForFile(
                site,
                u"/sites/a/打印格式/旧/一个很长很长很长很长很长很长很长很长很长很长的名字.html"_s)
                .value_or(u"-"_s),
            u"旧/一个很长很长很长很长很长很长很长很长很长很长的名字.html"_s);
        QVERIFY(!PrintSettings::templateNameForFile(site, u"/sites/a/图片/x.html"_s));
        QVERIFY(!PrintSettings::templateNameForFile(site, u"/sites/a/打印格式"_s));
    }

    void logo()
    {
        QTemporaryDir dir;
        // A logo may live in 医院标志 or in 图片; one file in each lets the lookup order be seen.
        QDir(dir.path()).mkpath(u"医院标志"_s);
        QDir(dir.path()).mkpath(u"图片"_s);
        QVERIFY(writeFile(dir.filePath(u"医院标志/标志.bmp"_s), "BM"));
        QVERIFY(writeFile(dir.filePath(u"图片/旧标志.bmp"_s), "BM"));
        // logoUrl returns a file URL; converting it back to a local path lets it be compared with
        // dir.filePath.
        const auto url = [&](const QString &name) {
            return QUrl(ReportTemplate::logoUrl(dir.path(), name)).toLocalFile();
        };
        // A bare name is found in 医院标志; one that exists only in 图片 is found there; a full path
        // resolves to that same file.
        QCOMPARE(url(u"标志.bmp"_s), dir.filePath(u"医院标志/标志.bmp"_s));
        QCOMPARE(url(u"旧标志.bmp"_s), dir.filePath(u"图片/旧标志.bmp"_s));
        QCOMPARE(url(dir.filePath(u"图片/旧标志.bmp"_s)), dir.filePath(u"图片/旧标志.bmp"_s));
        // A name that matches no file, and an empty name, both give an empty string.
        QCOMPARE(ReportTemplate::logoUrl(dir.path(), u"没有.bmp"_s), QString());
        QCOMPARE(ReportTemplate::logoUrl(dir.path(), QString()), QString());
    }

    // Each default template writes out every parameter of its family, so a site sees what
    // it can move, and nothing else.
    void defaultTemplatesNameEveryParameter()
    {
        // Exactly three default templates are expected, one per report family.
        const auto templates = defaultReportTemplates();
        QCOMPARE(templates.size(), 3);
        // Captures the name between the braces with surrounding blanks trimmed (lazy match plus
        // \s*). A name containing a brace is not captured, matching what fill accepts.
        static const QRegularExpression placeholder(u"\\{\\{\\s*([^{}]*?)\\s*\\}\\}"_s);
        for (const DefaultReportTemplate &t : templates) {
            QStringList used;
            for (auto it = placeholder.globalMatch(t.text); it.hasNext();)
                used << it.next().captured(1);
            // A template may use a name more than once, so duplicates go. Both lists are sorted so
            // the comparison ignores order but still fails on any extra or missing name.
            used.removeDuplicates();
            QStringList expected = reportParameterNames(t.family);
            used.sort();
            expected.sort();
            QCOMPARE(used, expected);
            // The template text must survive a GBK round trip; the failure message names the
            // template file.
            QVERIFY2(Gbk::decode(Gbk::encode(t.text)) == t.text, qPrintable(t.fileName));
        }
    }

    void installKeepsWhatTheSiteChanged()
    {
        QTemporaryDir dir;
        // A first install writes the templates under 打印格式, records their names under DYWQ and sets
        // default margins under DYJBZ (top = 15).
        QVERIFY(installDefaultReportTemplates(dir.path()));
        WorkstationConfig ini(dir.path());
        QCOMPARE(ini.read(u"DYWQ"_s, u"WQDZ"_s), u"放射.html"_s);
        QCOMPARE(ini.read(u"DYWQ"_s, u"BQGS"_s), u"B超.html"_s);
        QCOMPARE(ini.read(u"DYWQ"_s, u"JNGS"_s), u"检验.html"_s);
        QCOMPARE(ini.read(u"DYJBZ"_s, u"上"_s), u"15"_s);
        QFile lab(dir.filePath(u"打印格式/检验.html"_s));
        QVERIFY(lab.open(QIODevice::ReadOnly));
        // The installed file is decoded as GBK, the encoding load falls back to when a file has no
        // BOM or charset.
        const QString text = Gbk::decode(lab.readAll());
        lab.close();
        // Checks that the installed laboratory template includes a placeholder for the last result
        // line.
        QVERIFY(text.contains(u"{{结果15}}"_s));

        // The site's own template, key and margin stay.
        QVERIFY(
            writeFile(dir.filePath(u"打印格式/检验.html"_s), Gbk::encode(u"<p>本院格式</p>"_s)));
        // Changes a template file, a template key and a margin before installing a second time, so
        // each can be seen to survive it.
        QVERIFY(ini.write(u"DYWQ"_s, u"WQDZ"_s, u"本院放射.html"_s));
        QVERIFY(ini.write(u"DYJBZ"_s, u"左"_s, u"3"_s));
        QVERIFY(installDefaultReportTemplates(dir.path()));
        ReportTemplate kept;
        QVERIFY(kept.load(dir.filePath(u"打印格式/检验.html"_s)));
        QCOMPARE(kept.text(), u"<p>本院格式</p>"_s);
        QCOMPARE(ini.read(u"DYWQ"_s, u"WQDZ"_s), u"本院放射.html"_s);
        QCOMPARE(ini.read(u"DYJBZ"_s, u"左"_s), u"3"_s);
    }

    void archiveListsARequestsReportsNewestFirst()
    {
        QTemporaryDir dir;
        ReportArchive archive(dir.path());
        ReportJob job;
        job.html = u"<p>报告</p>"_s;
        const QDateTime march(QDate(2024, 3, 5), QTime(10, 0, 0));
        // Stored path layout: 报告存档/<yyyyMM of the date>/<patient
        // number>/<number>_<item>_<yyyyMMdd-hhmmss>.pdf.
        const QString first = archive.store(job, u"20240305001"_s, u"血常规"_s, march);
        // A second report with the same patient, item and second gets a "-2" suffix instead of
        // overwriting the first.
        const QString sameSecond = archive.store(job, u"20240305001"_s, u"血常规"_s, march);
        const QString april = archive.store(job, u"20240305001"_s, u"血常规"_s, march.addMonths(1));
        // This item only shares a prefix with 血常规, and the other store uses another patient
        // number; neither may appear in reportsOf for 血常规.
        archive.store(job, u"20240305001"_s, u"血常规_复查"_s, march);
        archive.store(job, u"20240305002"_s, u"血常规"_s, march);
        // '/' and ':' in the number and item are replaced with '_', so they cannot create folders
        // or invalid file names.
        const QString odd = archive.store(job, u"2024/0305"_s, u"a:b"_s, march);
        // If either store returned an empty path, errorString says why.
        QVERIFY2(!first.isEmpty() && !odd.isEmpty(), qPrintable(archive.errorString()));
        QCOMPARE(
            first,
            dir.filePath(u"报告存档/202403/20240305001/20240305001_血常规_20240305-100000.pdf"_s));
        QCOMPARE(sameSecond,
                 dir.filePath(
                     u"报告存档/202403/20240305001/20240305001_血常规_20240305-100000-2.pdf"_s));
        QCOMPARE(QFileInfo(odd).fileName(), u"2024_0305_a_b_20240305-100000.pdf"_s);
        // Newest first: the report a month later comes first, and the suffixed same-second copy
        // precedes the first copy.
        QCOMPARE(archive.reportsOf(u"20240305001"_s, u"血常规"_s),
                 (QStringList{april, sameSecond, first}));
        // The stored PDF contains the text rendered from job.html.
        QVERIFY(test::pdfText(first).contains(u"报告"_s));
        // Patient data: the folders and the files are their owner's only.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Each archive level, from the root folder down to the patient folder and the file,
        // carries no group or other permission bits.
        for (const QString &path : {dir.filePath(u"报告存档"_s), dir.filePath(u"报告存档/202403"_s),
                                    dir.filePath(u"报告存档/202403/20240305001"_s), first})
            QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
        // The PDF is also not executable by its owner.
        QVERIFY(!(QFile::permissions(first) & QFile::ExeOwner));
    }

    // A site that keeps its reports for some years (报告存档/保留年数 in "vozod.ini"): the
    // first report of a day removes those printed before, and the folders they leave empty.
    void archiveKeepsTheSitesYears_data()
    {
        // A null string means the retention key is not written at all; "0" writes it.
        QTest::addColumn<QString>("years");
        QTest::addColumn<QStringList>("kept");
        const QStringList all{u"2019"_s, u"2023"_s, u"2025"_s};
        // With now at 2025-03-01, two years keeps the 2023-06-01 report and removes the 2019 one,
        // while one year removes both older reports. Zero behaves like no setting: nothing is
        // removed.
        QTest::newRow("not set") << QString() << all;
        QTest::newRow("zero") << u"0"_s << all;
        QTest::newRow("two years") << u"2"_s << QStringList{u"2023"_s, u"2025"_s};
        QTest::newRow("one year") << u"1"_s << QStringList{u"2025"_s};
    }
    void archiveKeepsTheSitesYears()
    {
        QFETCH(QString, years);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        // isNull rather than isEmpty, so only rows with a value write the key into the workstation
        // ini.
        if (!years.isNull())
            QVERIFY(IniFile(dir.filePath(Site::workstationIniName()))
                        .write(ReportArchive::folderName(), ReportArchive::retentionKey(), years));
        ReportArchive archive(dir.path());
        ReportJob job;
        job.html = u"<p>报告</p>"_s;
        const QDateTime now(QDate(2025, 3, 1), QTime(9, 0, 0));
        // Older reports are stored first, each dated in its year; their patient numbers begin with
        // the year so the survivors can be recognised by file name.
        for (const int year : {2019, 2023})
            QVERIFY(!archive
                         .store(job, QString::number(year) + u"0601001"_s, u"血常规"_s,
                                QDateTime(QDate(year, 6, 1), QTime(8, 0)))
                         .isEmpty());
        // The store dated 'now' is the one after which the older reports must be gone.
        QVERIFY(!archive.store(job, u"20250301001"_s, u"血常规"_s, now).isEmpty());
        QStringList found;
        QDirIterator it(dir.filePath(ReportArchive::folderName()), {u"*.pdf"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().section(u'/', -1).left(4);
        found.sort();
        QCOMPARE(found, kept);
        // The folders of removed visits are gone too.
        QCOMPARE(QFileInfo::exists(dir.filePath(u"报告存档/201906"_s)), kept.contains(u"2019"_s));
    }
};

// Generates main(), which creates the application and runs every private slot of the class.
QTEST_MAIN(TestReportTemplate)
#include "tst_reporttemplate.moc"
