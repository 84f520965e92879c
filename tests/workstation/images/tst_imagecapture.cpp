/*
 * Drives ImageCaptureWindow and CaptureSettingsWindow with a GeneratedSource in place of a camera,
 * a ScriptedPrompter that records every message, a scratch database and a temporary site folder.
 * Captured pictures go through PictureStore into 病人图片, and the site folder is checked to stay free
 * of picture files. The department written into the SessionContext singleton before a window is
 * built decides whether it offers a preview, capture, menus and F3, so each test sets it itself.
 * Controls are found by object name, and a missing one stops the run at once.
 */
#include "common/siteconfig.h"
#include "schema/schema.h"
#include "support/testsupport.h"
#include "support/workstationcontextfixture.h"
#include "ui/prompter.h"
#include "workstation/images/capturesettingswindow.h"
#include "workstation/images/generatedsource.h"
#include "workstation/images/imagecapturewindow.h"
#include "workstation/images/imagesettings.h"
#include "workstation/images/picturestore.h"
#include "workstation/images/videoview.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace exam;

namespace {

// The patient number and examination item used by every window and every query here.
const QString kPatient = u"P20240001"_s;
const QString kItem = u"胸部正位片"_s;

// qFatal stops the whole run when a control is missing, so a renamed control fails loudly instead
// of through a null pointer.
template<typename T> T *child(QWidget &w, const QString &name)
{
    T *c = w.findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// Box 1 is the main picture. Boxes 2 to 8 are the thumbnails, which show stored pictures 0 to 6 in
// order.
QLabel *box(QWidget &w, int n)
{
    return child<QLabel>(w, u"图片框%1"_s.arg(n));
}

// A site folder with its 图片 folder.
struct SiteFolder
{
    QTemporaryDir dir;
    SiteFolder() { QDir(dir.path()).mkpath(u"图片"_s); }
    QString path() const { return dir.path(); }
    // Lists every file under the folder, sorted, so two listings can be compared for equality.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }
};

// Counts only the rows of `patient` for kItem.
int pictureCount(ExamDatabase &db, const QString &patient = kPatient)
{
    return db
        .scalar(u"SELECT count(*) FROM 病人图片 WHERE 病人单号 = ? AND 检查项目 = ?"_s,
                {patient, kItem})
        .toInt();
}

QList<QByteArray> storedPictures(ExamDatabase &db)
{
    PictureStore store(db);
    QList<QByteArray> pictures;
    // Loads at most 100 pictures and stops the run if loading fails.
    if (!store.load(kPatient, kItem, 100, &pictures))
        qFatal("%s", qPrintable(store.errorString()));
    return pictures;
}

// Scales a picture the way the window's thumbnails are compared here: to exactly 120×100, ignoring
// the aspect ratio, with smooth scaling. A 640×480 frame therefore becomes 120×100.
QImage thumbnailOf(const QByteArray &picture)
{
    QPixmap pixmap;
    pixmap.loadFromData(picture);
    return pixmap.scaled(120, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
}

QImage shown(QLabel *label)
{
    return label->pixmap().toImage();
}

void rightClick(QWidget *w)
{
    // Sends a context-menu event straight to the widget at (5, 5), the event a right click would
    // produce.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &event);
}

void setDepartment(const QString &department)
{
    // SessionContext is a single instance shared by all tests, so each test sets the department
    // again before building a window.
    SessionContext::instance().operatorName = u"张医生"_s;
    SessionContext::instance().department = department;
}

std::unique_ptr<FrameSource> generated(int sources = 1)
{
    // `sources` is the number of sources the GeneratedSource offers; 0 gives none.
    return std::make_unique<GeneratedSource>(sources);
}

} // namespace

class TestImageCapture : public QObject
{
    Q_OBJECT
private slots:
    // Any warning fails, except the offscreen platform's notes on what a pop-up menu asks of
    // it.
    void init()
    {
        // The pattern is a negative lookahead, so only warnings that do not start with these two
        // notes fail the test.
        test::failOnWarnings(
            u"^(?!This plugin does not support (raise\\(\\)|grabbing the keyboard))"_s);
    }
    void cleanup()
    {
        // Closes a pop-up left open by a test, so the next test does not start with it active.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    // Two captures (F3 and the pop-up menu) leave two BMP rows of the request, keep no file
    // in the site folder, and fill the first two thumbnails.
    void twoCaptures_data() { test::addEngineRows(); }
    void twoCaptures()
    {
        EXAM_SCRATCH(scratch);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        SiteFolder site;
        const QStringList filesBefore = site.files();
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        QVERIFY(w.isReady());
        // Opening the window shows no message.
        QCOMPARE(prompter.shown.size(), 0);
        QCOMPARE(w.request().patientNumber, kPatient);
        QCOMPARE(w.request().item, kItem);
        auto *video = child<VideoView>(w, u"视频设备"_s);
        QVERIFY(!video->isHidden());
        QVERIFY(w.source().isActive());
        for (int n = 1; n <= 8; ++n)
            QVERIFY(box(w, n)->pixmap().isNull());

        // F3 on the video view captures a picture.
        QTest::keyClick(video, Qt::Key_F3);
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(prompter.shown.last().title, u"提示："_s);
        // Waiting for a new frame makes the second capture differ from the first, which the check
        // at pictures.at(0) != pictures.at(1) depends on.
        QSignalSpy frames(&w.source(), &FrameSource::frameReady);
        QVERIFY(frames.wait(5000));
        child<QAction>(w, u"采集图片"_s)->trigger();
        QCOMPARE(prompter.texts(), (QStringList{u"保存成功！"_s, u"保存成功！"_s}));

        QCOMPARE(pictureCount(db), 2);
        const QList<QByteArray> pictures = storedPictures(db);
        for (const QByteArray &picture : pictures) {
            // Each picture is a BMP, starting with "BM", of 640×480.
            QVERIFY(picture.startsWith("BM"));
            QCOMPARE(QImage::fromData(picture, "BMP").size(), QSize(640, 480));
        }
        QVERIFY(pictures.at(0) != pictures.at(1));
        QVERIFY(!db.scalar(u"SELECT 日期 FROM 病人图片"_s).isNull());
        // The site folder holds the same files as before, so no picture file was written there.
        QCOMPARE(site.files(), filesBefore);
        // Thumbnails start at box 2, because box 1 is the main picture.
        QCOMPARE(shown(box(w, 2)), thumbnailOf(pictures.at(0)));
        QCOMPARE(shown(box(w, 3)), thumbnailOf(pictures.at(1)));
        QVERIFY(box(w, 4)->pixmap().isNull());
    }

    // With seven pictures stored, the eighth capture is stored and the thumbnails still
    // show the first seven; a left click puts a thumbnail's picture into the main box.
    void eighthCapture()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        PictureStore store(db);
        // Seven pictures from different frames (10, 20, … 70).
        for (int n = 1; n <= 7; ++n)
            QVERIFY(
                store.add(kPatient, kItem, PictureStore::toBmp(GeneratedSource::frame(n * 10))));
        SiteFolder site;
        setDepartment(u"B超室"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        QVERIFY(w.isReady());
        w.capture();
        QCOMPARE(prompter.texts(), QStringList{u"保存成功！"_s});
        QCOMPARE(pictureCount(db), 8);

        const QList<QByteArray> pictures = storedPictures(db);
        for (int k = 0; k < 7; ++k)
            QCOMPARE(shown(box(w, k + 2)), thumbnailOf(pictures.at(k)));
        // There are only seven thumbnail boxes (2 to 8), so the eighth picture has none, and box 8
        // still shows the seventh.
        QVERIFY(shown(box(w, 8)) != thumbnailOf(pictures.at(7)));
        // The label's pixmap may have a different format, so the picture is converted to that
        // format before the exact compare.
        QCOMPARE(shown(box(w, 1)),
                 QImage::fromData(pictures.at(0)).convertToFormat(shown(box(w, 1)).format()));

        // A click on box 8 shows picture 7, index 6, in the main box.
        QTest::mouseClick(box(w, 8), Qt::LeftButton);
        QCOMPARE(shown(box(w, 1)),
                 QImage::fromData(pictures.at(6)).convertToFormat(shown(box(w, 1)).format()));
    }

    // A laboratory operator sees the pictures, but there is no preview, no menu, no pop-up
    // and no F3; radiology gets the pop-up menus.
    void departments_data()
    {
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("captures");
        QTest::newRow("检验室") << u"检验室"_s << false;
        QTest::newRow("心电图室") << u"心电图室"_s << false;
        QTest::newRow("放射科") << u"放射科"_s << true;
    }
    void departments()
    {
        QFETCH(QString, department);
        QFETCH(bool, captures);
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        PictureStore store(db);
        // Two pictures are stored, so boxes 1 to 3 show something even where nothing can be
        // captured.
        for (int n = 1; n <= 2; ++n)
            QVERIFY(store.add(kPatient, kItem, PictureStore::toBmp(GeneratedSource::frame(n))));
        SiteFolder site;
        setDepartment(department);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        w.show();
        // Waiting until the window is exposed makes isVisible meaningful and lets pop-ups open.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!box(w, 1)->pixmap().isNull());
        QVERIFY(!box(w, 2)->pixmap().isNull());
        QVERIFY(!box(w, 3)->pixmap().isNull());
        auto *video = child<VideoView>(w, u"视频设备"_s);
        QCOMPARE(video->isVisible(), captures);
        QCOMPARE(w.source().isActive(), captures);
        QCOMPARE(w.findChild<QMenuBar *>() != nullptr, captures);

        // A right click on a thumbnail opens 视频菜单, and one on the main box opens 图片菜单, only where
        // capture is allowed.
        rightClick(box(w, 2));
        QCOMPARE(QApplication::activePopupWidget() != nullptr, captures);
        if (captures) {
            QCOMPARE(QApplication::activePopupWidget()->objectName(), u"视频菜单"_s);
            QApplication::activePopupWidget()->close();
        }
        rightClick(box(w, 1));
        QCOMPARE(QApplication::activePopupWidget() != nullptr, captures);
        if (captures) {
            QCOMPARE(QApplication::activePopupWidget()->objectName(), u"图片菜单"_s);
            QApplication::activePopupWidget()->close();
        }

        QTest::keyClick(video, Qt::Key_F3);
        w.capture();
        // Where capture is allowed, F3 and capture() each store a picture, 2 + 2 = 4, with one
        // message each. Elsewhere neither does anything.
        QCOMPARE(pictureCount(db), captures ? 4 : 2);
        QCOMPARE(prompter.shown.size(), captures ? 2 : 0);
    }

    // 进入采集 and 查看图片 switch between the preview and the pictures; only the running
    // preview captures, never a frame kept from before.
    void captureAndView()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        SiteFolder site;
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db(), site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        auto *video = child<VideoView>(w, u"视频设备"_s);
        // The main box's parent is the picture area that 查看图片 shows and 进入采集 hides.
        auto *pictureArea = box(w, 1)->parentWidget();
        const QList<QAction *> captures{child<QAction>(w, u"采集图片"_s),
                                        child<QAction>(w, u"采集图片1"_s)};
        for (QAction *capture : captures)
            QVERIFY(capture->isEnabled());
        QVERIFY(!w.source().currentFrame().isNull());
        // Viewing the pictures stops the source, drops its last frame and disables both capture
        // actions. Triggering them anyway, or calling capture(), stores nothing.
        child<QAction>(w, u"查看图片"_s)->trigger();
        QVERIFY(video->isHidden());
        QVERIFY(!pictureArea->isHidden());
        QVERIFY(!w.source().isActive());
        QVERIFY(w.source().currentFrame().isNull());
        for (QAction *capture : captures) {
            QVERIFY(!capture->isEnabled());
            capture->trigger();
        }
        w.capture();
        QCOMPARE(pictureCount(scratch.db()), 0);
        QVERIFY(!prompter.texts().contains(u"保存成功！"_s));
        child<QAction>(w, u"进入采集"_s)->trigger();
        QVERIFY(!video->isHidden());
        QVERIFY(pictureArea->isHidden());
        QVERIFY(w.source().isActive());
        for (QAction *capture : captures)
            QVERIFY(capture->isEnabled());
        // After the preview restarts, the video view shows the latest frame the source emitted.
        QSignalSpy frames(&w.source(), &FrameSource::frameReady);
        QVERIFY(frames.wait(5000));
        QCOMPARE(video->frame(), frames.last().at(0).value<QImage>());
        // Closing the window stops the source.
        w.reject();
        QVERIFY(!w.source().isActive());
    }

    // Without a source, or with the number of one that is not there, radiology is told so
    // and still sees the stored pictures; nothing is captured.
    void noSource_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("number");
        QTest::newRow("no source") << 0 << QString();
        // Two sources exist, but number 3 is saved, which is not one of them.
        QTest::newRow("number past the sources") << 2 << u"3"_s;
    }
    void noSource()
    {
        QFETCH(int, sources);
        QFETCH(QString, number);
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        QVERIFY(
            PictureStore(db).add(kPatient, kItem, PictureStore::toBmp(GeneratedSource::frame(1))));
        SiteFolder site;
        // A number is saved only for the case that names one.
        if (!number.isEmpty())
            QVERIFY(CaptureSource::setNumber(site.path(), number.toInt()));
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated(sources));
        QVERIFY(w.isReady());
        QCOMPARE(prompter.texts(), QStringList{u"没有来源或当前没使用它！"_s});
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Question);
        QVERIFY(child<VideoView>(w, u"视频设备"_s)->isHidden());
        QVERIFY(!box(w, 1)->pixmap().isNull());
        QVERIFY(!box(w, 2)->pixmap().isNull());

        // The messages are cleared, so only the capture's failure message is counted.
        prompter.clear();
        w.capture();
        QCOMPARE(pictureCount(db), 1);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastText().startsWith(u"采集失败！"_s));
    }

    // SPNY names the source that is used.
    void sourceNumber()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        SiteFolder site;
        // Source numbers are counted from 1: number 2 picks the second of three.
        QVERIFY(CaptureSource::setNumber(site.path(), 2));
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db(), site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated(3));
        QCOMPARE(w.source().selected(), 2);
        QVERIFY(w.source().isActive());
    }

    // A failed write is reported, never "保存成功！".
    void failedWrite()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        ExamDatabase &db = scratch.db();
        QVERIFY(Schema::create(db, Schema::sharedTables()));
        SiteFolder site;
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(db, site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        // The table is dropped after the window is built, so the window opens normally and only
        // the write fails.
        QVERIFY(db.exec(u"DROP TABLE 病人图片"_s));
        w.capture();
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.lastText().startsWith(u"保存图片失败！"_s),
                 qPrintable(prompter.lastText()));
        QCOMPARE(prompter.shown.last().icon, Prompter::Icon::Warning);
    }

    // The window's own connection fails: "没有连接SQL数据库", and the window is not shown.
    void noConnection()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        // Without its settings file the window cannot open its own connection. The last check
        // shows the window does not create the file again.
        QVERIFY(QFile::remove(scratch.settings().file));
        SiteFolder site;
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db(), site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        QVERIFY(!w.isReady());
        QCOMPARE(prompter.texts(), QStringList{u"没有连接SQL数据库"_s});
        QCOMPARE(prompter.shown.last().title, u"警告"_s);
        QVERIFY(!w.source().isActive());
        QVERIFY(!QFile::exists(scratch.settings().file));
    }

    // 放大 and 缩小 change the main box by 100 pixels; the scroll bars reach what the
    // viewport does not show and move the box.
    void zoomAndScroll()
    {
        test::ScratchDatabase scratch(Engine::Sqlite);
        QVERIFY(Schema::create(scratch.db(), Schema::sharedTables()));
        SiteFolder site;
        // A laboratory department shows the pictures with no preview, so box 1 is visible for
        // zooming.
        setDepartment(u"检验室"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db(), site.path());
        ImageCaptureWindow w(context, {kPatient, kItem}, generated());
        w.show();
        QLabel *main = box(w, 1);
        QWidget *viewport = main->parentWidget();
        auto *horizontal = child<QScrollBar>(w, u"横向滚动条1"_s);
        auto *vertical = child<QScrollBar>(w, u"纵向滚动条2"_s);
        // The box starts at 640×504. Each 放大 adds 100 to both sides, so two clicks give 840×704.
        QCOMPARE(main->size(), QSize(640, 504));
        child<QPushButton>(w, u"按钮放大"_s)->click();
        child<QPushButton>(w, u"按钮放大"_s)->click();
        QCOMPARE(main->size(), QSize(840, 704));
        // Each scroll bar reaches exactly the part of the box the viewport does not show.
        QCOMPARE(horizontal->maximum(), 840 - viewport->width());
        QCOMPARE(vertical->maximum(), 704 - viewport->height());
        horizontal->setValue(50);
        vertical->setValue(30);
        // Scrolling moves the box by the negative of each scroll value.
        QCOMPARE(main->pos(), QPoint(-50, -30));
        for (int i = 0; i < 3; ++i)
            child<QPushButton>(w, u"按钮缩小"_s)->click();
        // Three 缩小 clicks take 300 off each side: 840 − 300 = 540 and 704 − 300 = 404.
        QCOMPARE(main->size(), QSize(540, 404));
        // The box may now be smaller than the viewport, so the maximum does not go below 0.
        QCOMPARE(horizontal->maximum(), qMax(0, 540 - viewport->width()));

        // The thumbnails follow their scroll bar.
        w.resize(w.width(), 400);
        auto *thumbs = child<QScrollBar>(w, u"纵向滚动条1"_s);
        QVERIFY(thumbs->maximum() > 0);
        thumbs->setValue(120);
        QCOMPARE(box(w, 2)->y(), -120);
        // Box 2 sits at −120 and box 4 at 200 − 120 = 80, so the thumbnails are 100 pixels apart.
        QCOMPARE(box(w, 4)->y(), 200 - 120);
    }

    // 搜索来源 lists the sources by name; 保存 keeps the chosen one's number in SPNY.
    void captureSettings()
    {
        QTemporaryDir site;
        test::ScratchDatabase scratch(Engine::Sqlite);
        setDepartment(u"放射科"_s);
        ScriptedPrompter prompter;
        test::ContextFixture context(scratch.db(), site.path());
        // Three generated sources are given to the settings window directly.
        GeneratedSource source(3);
        CaptureSettingsWindow w(context, source);
        auto *sources = child<QComboBox>(w, u"组合框视频来源"_s);
        QCOMPARE(sources->count(), 0);
        // Saving before any search has nothing chosen, so the number stays 0.
        child<QPushButton>(w, u"按钮截图设置保存"_s)->click();
        QCOMPARE(CaptureSource::number(site.path()), 0);
        // 按钮1 is the search button that fills the list with the source names.
        child<QPushButton>(w, u"按钮1"_s)->click();
        QCOMPARE(sources->count(), 3);
        QCOMPARE(sources->itemText(1), source.sourceNames().at(1));
        sources->setCurrentIndex(1);
        child<QPushButton>(w, u"按钮截图设置保存"_s)->click();
        // The chosen source is saved under SPNY as its number counted from 1: list index 1 becomes
        // "2".
        QCOMPARE(WorkstationConfig(site.path()).read(u"SPNY"_s, u"SPNY"_s), u"2"_s);
        // Searching again shows the saved source.
        sources->setCurrentIndex(0);
        child<QPushButton>(w, u"按钮1"_s)->click();
        // The new search selects the saved source again, undoing the change of index above.
        QCOMPARE(sources->currentIndex(), 1);
    }
};

// The tests build widgets, so a full application is created.
QTEST_MAIN(TestImageCapture)
#include "tst_imagecapture.moc"
