/*
 * Runs the .xls reader as a child process with limits on memory, CPU time and file size, and turns
 * its standard output into cells for a CellTaker. read() starts the child, then loops: it waits up
 * to 100 ms for output, appends it to a buffer, parses every whole frame, checks the kind, length
 * and cell position, and turns a number's bits into its general-format text or decodes UTF-8
 * before handing the cell on. A frame cut off at the end of the buffer waits for the next round.
 * After the child ends, its exit status, exit code, the End frame and an empty buffer must all
 * agree before the reading counts as complete.
 */
#include "workstation/dictionaries/xlsreaderprocess.h"

#include "workstation/dictionaries/workbookreader.h"
#include "workstation/dictionaries/xlsframes.h"

#include <freexl.h> // the error codes only: the child reads the file

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>

#include <sys/resource.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace exam {

namespace {

// The limits of a sheet.
constexpr quint32 kMaxRows = 1048576;
constexpr quint32 kMaxColumns = 16384;

// A path set by setProgram(), shared by every reader; while it is empty, program() searches. The
// mutex lets one thread set it while another reads it.
QMutex programMutex;
QString programPath;

// Folds the bytes, most significant first, into one number: 00 00 01 02 gives 258.
quint64 bigEndian(QByteArrayView bytes)
{
    quint64 value = 0;
    for (const char b : bytes)
        value = (value << 8) | quint8(b);
    return value;
}

// The payload length each kind of frame may have; an unknown kind byte fails. A text cell needs at
// least one byte of text after its 6-byte head, and a number cell is exactly 6 + 8 = 14 bytes. The
// length is checked before the payload is awaited, so a header claiming a huge payload is refused
// at once rather than waited for.
bool lengthFits(char kind, quint32 length)
{
    switch (kind) {
    case xlsframes::TextCell:
        return length > xlsframes::kCellHeadSize && length <= xlsframes::kMaxPayload;
    case xlsframes::NumberCell:
        return length == xlsframes::kCellHeadSize + 8;
    case xlsframes::Failure:
        return length == 4;
    case xlsframes::End:
        return length == 0;
    default:
        return false;
    }
}

// In the child, before it runs the program: its limits. AddressSanitizer reserves
// terabytes of address space at start, so a build with it limits only the time.
void limitThisProcess(const XlsReaderProcess::Limits &limits)
{
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit memory{rlim_t(limits.memory), rlim_t(limits.memory)};
    setrlimit(RLIMIT_AS, &memory);
#endif
    // The CPU limit is in whole seconds, rounded up by one: 60000 ms gives 61 s and 1500 ms gives
    // 2 s. The wall-clock deadline in read() is checked separately.
    const rlim_t seconds = rlim_t(limits.milliseconds / 1000 + 1);
    const rlimit cpu{seconds, seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    // No core dumps, and a file size limit of 0 stops the child from writing to any file; pipes
    // such as its standard output do not count against this limit.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
}

QString refused(const QString &why)
{
    return u"工作簿无法读取（.xls）：%1"_s.arg(why);
}

// Maps the libfreexl code from a Failure frame to a message; any other code keeps its number in
// the text.
QString libraryErrorText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return u"文件无法读取"_s;
    case FREEXL_INSUFFICIENT_MEMORY:
        return u"内存不足"_s;
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return u"文件中没有工作簿（或工作簿已加密）"_s;
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
        return u"工作簿中没有工作表"_s;
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return u"工作簿的文字编码无法识别"_s;
    default:
        return u"工作簿已损坏（freexl %1）"_s.arg(code);
    }
}

} // namespace

QString XlsReaderProcess::programName()
{
    return u"examxlsread"_s;
}

QString XlsReaderProcess::program()
{
    {
        const QMutexLocker lock(&programMutex);
        // A set path wins. Otherwise the search below runs on every call, and its result is not
        // stored.
        if (!programPath.isEmpty())
            return programPath;
    }
    // Beside the program in a build; an installed one keeps its helper in libexec.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(programName());
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Unlike the path beside the program, this one is returned without a check, so a missing
    // helper shows up as a start failure in read().
    return QDir::cleanPath(
        programDir.filePath(QStringLiteral(EXAM_HELPER_DIR) + u'/' + programName()));
}

void XlsReaderProcess::setProgram(const QString &path)
{
    const QMutexLocker lock(&programMutex);
    programPath = path;
}

bool XlsReaderProcess::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool XlsReaderProcess::read(const QString &path, qint64 maxBytes, const std::atomic_bool *cancel,
                            const CellTaker &take)
{
    m_error.clear();
    m_cancelled = false;
    const QString program = XlsReaderProcess::program();
    QProcess child;
    child.setProgram(program);
    child.setArguments({path});
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    // The modifier runs in the child before the helper program starts, so the limits bind the
    // helper alone; it works on a copy of the limits.
    child.setChildProcessModifier([limits = m_limits] { limitThisProcess(limits); });
    // The deadline starts before the child does, so starting time counts against the whole
    // reading.
    const QDeadlineTimer deadline(m_limits.milliseconds);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted())
        return fail(u"无法运行读取 .xls 工作簿的程序 %1：%2"_s.arg(
            QDir::toNativeSeparators(program), child.errorString()));
    // A child that has not ended by itself is ended whatever stops the reading.
    const auto stop = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    });

    QByteArray buffer;
    qint64 received = 0;
    bool ended = false;
    bool finished = false;
    while (!finished) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            m_cancelled = true;
            return false;
        }
        if (deadline.hasExpired())
            return fail(refused(u"读取超过 %1 秒没有完成"_s.arg(m_limits.milliseconds / 1000)));
        // Waits at most 100 ms per round, so a cancel or the deadline is noticed within that time;
        // near the deadline the wait shrinks to what remains.
        const int slice = int(std::min<qint64>(deadline.remainingTime(), 100));
        // The loop ends only after a round with no output and a child that has ended. Output read
        // in that same round is still parsed below, so no final frames are lost.
        finished = !child.waitForReadyRead(slice) && child.state() == QProcess::NotRunning;
        const QByteArray output = child.readAllStandardOutput();
        received += output.size();
        // Counts all output before it is buffered, so output one byte past maxBytes is refused
        // however it is framed.
        if (received > maxBytes)
            return fail(WorkbookReader::tooManyBytesText(maxBytes));
        buffer += output;
        qsizetype at = 0;
        while (buffer.size() - at >= qsizetype(xlsframes::kHeaderSize)) {
            // A header's worth of bytes after End is refused here; fewer trailing bytes are caught
            // by the buffer check after the loop.
            if (ended)
                return fail(refused(u"读取程序在结束之后仍有输出"_s));
            const char kind = buffer.at(at);
            const quint32 length = quint32(bigEndian(QByteArrayView(buffer).sliced(at + 1, 4)));
            if (!lengthFits(kind, length))
                return fail(refused(u"读取程序的输出无效"_s));
            // The payload is incomplete, so the loop waits for more output: a number frame needs 5
            // + 14 = 19 bytes, so with 12 buffered it waits.
            if (buffer.size() - at - xlsframes::kHeaderSize < length)
                break;
            const QByteArrayView payload =
                QByteArrayView(buffer).sliced(at + xlsframes::kHeaderSize, length);
            at += xlsframes::kHeaderSize + length;
            if (kind == xlsframes::End) {
                ended = true;
                continue;
            }
            if (kind == xlsframes::Failure)
                return fail(libraryErrorText(qint32(quint32(bigEndian(payload)))));
            const quint32 row = quint32(bigEndian(payload.first(4)));
            const quint32 column = quint32(bigEndian(payload.sliced(4, 2)));
            if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
                return fail(refused(u"读取程序给出的单元格位置无效"_s));
            const QByteArrayView value = payload.sliced(xlsframes::kCellHeadSize);
            QString text;
            if (kind == xlsframes::NumberCell) {
                // The double's bits arrive big-endian; memcpy puts them into a double whatever the
                // host byte order. For example, 40 5E 00 00 00 00 00 00 is 120 and becomes "120".
                const quint64 bits = bigEndian(value);
                double number = 0;
                std::memcpy(&number, &bits, sizeof number);
                text = WorkbookReader::numberText(number);
            } else {
                // Each text gets a fresh, stateless decoder, so no bytes carry over into the next
                // text. Invalid UTF-8 refuses the workbook rather than keeping replacement
                // characters.
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                text = utf8(value);
                if (utf8.hasError())
                    return fail(refused(u"读取程序给出的文字不是有效的 UTF-8"_s));
            }
            // A refusal by the taker leaves errorString() empty; the taker keeps its own reason.
            if (!take(int(column), int(row), text))
                return false;
        }
        // Drops the parsed frames; an incomplete frame stays at the start of the buffer.
        buffer.remove(0, at);
    }
    if (child.exitStatus() == QProcess::CrashExit)
        return fail(refused(u"读取程序异常终止，文件可能已损坏"_s));
    if (child.exitCode() != 0)
        return fail(refused(u"读取程序出错退出（%1）"_s.arg(child.exitCode())));
    // A child that exited with code 0 but gave no End frame, or left bytes over, has read only
    // part of the file.
    if (!ended || !buffer.isEmpty())
        return fail(refused(u"读取程序的输出不完整"_s));
    return true;
}

} // namespace exam
