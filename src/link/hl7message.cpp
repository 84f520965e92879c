/*
 * Parses one HL7 ORU^R01 message into a Reading and builds the ACK that answers it. read() hands
 * the text to a Reader, which takes the MSH header first and then each later segment in order. Any
 * refusal records the acknowledgement code and reason, clears the results and stops reading. An
 * OBR opens a group that remembers where its results begin, each OBX adds a result, an NTE extends
 * the last result's comment, and endGroup() stamps the group's specimen and time onto its results
 * at the next OBR or at the end.
 */
#include "link/hl7message.h"

using namespace Qt::StringLiterals;

namespace exam::Hl7 {

namespace {

// A name is three characters: an uppercase letter, then uppercase letters or digits, so "PV1"
// passes while "1PV" and "Obx" do not.
bool isSegmentName(QStringView name)
{
    if (name.size() != 3)
        return false;
    for (qsizetype i = 0; i < 3; ++i) {
        const char16_t c = name.at(i).unicode();
        const bool upper = c >= u'A' && c <= u'Z';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(upper || (i > 0 && digit)))
            return false;
    }
    return true;
}

const QStringList Versions{u"2.3"_s, u"2.3.1"_s, u"2.4"_s, u"2.5"_s, u"2.5.1"_s};

// The results of one OBR group, which get their specimen number when the group ends (an
// SPM segment comes after the OBX segments).
struct Group
{
    QString specimen;
    QDateTime time;
    qsizetype first = 0;
};

class Reader
{
public:
    Reading reading;

    void read(const QString &text)
    {
        QString normalized = text;
        // All three line endings become CR, and the empty pieces that blank lines leave are
        // skipped.
        normalized.replace(u"\r\n"_s, u"\r"_s).replace(u'\n', u'\r');
        const QStringList segments = normalized.split(u'\r', Qt::SkipEmptyParts);
        // A text with no segments gives an empty first segment, which header() rejects. Segments
        // are numbered from 1, with MSH as 1, for the error reasons.
        if (!header(segments.value(0)))
            return;
        for (qsizetype i = 1; i < segments.size(); ++i) {
            if (!segment(segments.at(i), i + 1))
                return;
        }
        // The last group has no following OBR to close it.
        endGroup();
    }

private:
    void refuse(Acknowledgement code, const QString &why)
    {
        reading.acknowledgement = code;
        reading.message.error = why;
        // Results already read are dropped, so a refused message never yields part of its results.
        reading.message.results.clear();
    }

    bool header(const QString &msh)
    {
        // The check needs "MSH" and five delimiter characters: MSH-1 at index 3 and MSH-2 at
        // indexes 4 to 7.
        if (!msh.startsWith(u"MSH"_s) || msh.size() < 8) {
            refuse(Acknowledgement::Reject, u"the message does not begin with MSH"_s);
            return false;
        }
        Delimiters &d = reading.delimiters;
        // MSH-2 lists component, repeat, escape and subcomponent, while Delimiters takes field
        // first and repeat before component. For "MSH|^~\&" the component delimiter is '^' (index
        // 4) and the repeat delimiter is '~' (index 5).
        d = {msh.at(3), msh.at(5), msh.at(4), msh.at(6), msh.at(7)};
        if (!d.isValid()) {
            // The defaults are restored so that the ACK can still be written with ordinary
            // delimiters.
            d = Delimiters::hl7();
            refuse(Acknowledgement::Reject, u"MSH-2 does not define the delimiters"_s);
            return false;
        }
        // MSH-n is field n - 1: MSH-1 is the field delimiter itself.
        const DelimitedRecord r(msh, d);
        // The header fields are kept before the type and version are checked, so a rejected
        // message is still answered to its sender with its control ID. These four are kept raw,
        // with escapes unread, and go back unchanged into the ACK.
        reading.sendingApplication = r.field(2);
        reading.sendingFacility = r.field(3);
        reading.receivingApplication = r.field(4);
        reading.receivingFacility = r.field(5);
        m_messageTime = analyserTime(r.component(6));
        reading.message.sender = r.component(2);
        reading.message.controlId = r.value(9);
        reading.version = r.component(11);
        // Components come unescaped and are joined with a literal '^', whatever component
        // delimiter the message declared.
        const QString type = r.component(8) + u'^' + r.component(8, 2);
        if (type != u"ORU^R01") {
            refuse(Acknowledgement::Reject, u"message type %1 is not taken"_s.arg(type));
            return false;
        }
        if (!Versions.contains(reading.version)) {
            refuse(Acknowledgement::Reject, u"HL7 version %1 is not taken"_s.arg(reading.version));
            return false;
        }
        return true;
    }

    bool segment(const QString &text, qsizetype number)
    {
        const Delimiters &d = reading.delimiters;
        // A bare three-letter name is accepted; a longer segment needs the field delimiter right
        // after the name. A malformed segment is answered AE, not AR.
        if (!isSegmentName(QStringView(text).left(3)) ||
            (text.size() > 3 && text.at(3) != d.field)) {
            refuse(Acknowledgement::Error, u"segment %1 is malformed"_s.arg(number));
            return false;
        }
        const DelimitedRecord r(text, d);
        const QString name = r.field(0);
        if (name == u"OBR") {
            // A new OBR closes the previous group first, so that group's results get its own
            // specimen and time. first marks where the new group's results will begin.
            endGroup();
            m_inGroup = true;
            m_group = {r.component(3), analyserTime(r.component(7)),
                       reading.message.results.size()};
            // OBR-3 is preferred over OBR-2, and an SPM-2 later in the same group overrides both.
            if (m_group.specimen.isEmpty())
                m_group.specimen = r.component(2);
        } else if (name == u"SPM") {
            const QString specimen = r.component(2);
            // An SPM outside any group, or one with an empty SPM-2, changes nothing.
            if (m_inGroup && !specimen.isEmpty())
                m_group.specimen = specimen;
        } else if (name == u"OBX") {
            if (!m_inGroup) {
                refuse(Acknowledgement::Error, u"segment %1: OBX before any OBR"_s.arg(number));
                return false;
            }
            observation(r);
            m_previous = name;
            return true;
        } else if (name == u"NTE") {
            // Notes attach only right after an OBX that was taken. NTE does not update m_previous,
            // so several NTEs in a row all join the same comment, separated by spaces.
            if (m_previous == u"OBX" && m_tookObservation) {
                QString &comment = reading.message.results.last().comment;
                // The repeats of NTE-3 are joined with spaces and whitespace runs collapsed, so
                // "a~b  c" becomes "a b c".
                const QString added = r.repeats(3).join(u' ').simplified();
                comment = comment.isEmpty() ? added : comment + u' ' + added;
            }
            return true;
        }
        m_previous = name;
        return true;
    }

    void observation(const DelimitedRecord &r)
    {
        // This is cleared first so that NTEs following a left-out OBX are ignored.
        m_tookObservation = false;
        AnalyserResult result;
        result.code = r.component(3);
        if (result.code.isEmpty())
            result.code = r.component(3, 2);
        if (result.code.isEmpty()) {
            reading.message.warnings << u"an OBX segment without an identifier was left out"_s;
            return;
        }
        // OBX-2 is compared raw. For CE or CWE with a text component, "123^Glucose" gives
        // "Glucose"; otherwise the first repeat of OBX-5 is kept whole, its components joined.
        const QString type = r.field(2);
        // Coded values carry their text in the second component.
        result.value = (type == u"CE" || type == u"CWE") && !r.component(5, 2).isEmpty()
                           ? r.component(5, 2)
                           : r.value(5);
        result.unit = r.component(6);
        result.range = r.value(7);
        // Several abnormal flags, such as "H~A", become "H,A".
        result.flags = r.repeats(8).join(u',');
        result.status = r.component(11);
        result.time = analyserTime(r.component(14));
        result.instrument = r.component(18);
        reading.message.results << result;
        m_tookObservation = true;
    }

    void endGroup()
    {
        if (!m_inGroup)
            return;
        QList<AnalyserResult> &results = reading.message.results;
        // Only results from m_group.first on belong to this group. A result's own OBX-14 time
        // wins, then OBR-7, then MSH-7.
        for (qsizetype i = m_group.first; i < results.size(); ++i) {
            results[i].specimen = m_group.specimen;
            if (!results[i].time.isValid())
                results[i].time = m_group.time.isValid() ? m_group.time : m_messageTime;
        }
        m_inGroup = false;
    }

    bool m_inGroup = false;
    bool m_tookObservation = false;
    Group m_group;
    QDateTime m_messageTime;
    QString m_previous;
};

} // namespace

Reading read(const QString &text)
{
    Reader reader;
    reader.read(text);
    return reader.reading;
}

QString acknowledgement(const Reading &reading, const QDateTime &now, const QString &controlId)
{
    const Delimiters &d = reading.delimiters;
    // MSH-2 is rebuilt in its own order (component, repeat, escape, subcomponent) from the
    // delimiters the message declared, or from the HL7 defaults when its header could not be read.
    const QString encoding = QString(d.component) + d.repeat + d.escape + d.subcomponent;
    const QChar f = d.field;
    QString code = u"AA"_s;
    if (reading.acknowledgement == Acknowledgement::Error)
        code = u"AE"_s;
    else if (reading.acknowledgement == Acknowledgement::Reject)
        code = u"AR"_s;
    // A version not in the list, such as the one that caused a rejection, is answered as 2.3.1.
    const QString version = Versions.contains(reading.version) ? reading.version : u"2.3.1"_s;
    // Applications and facilities are swapped, MSH-8 is left empty, and MSH-10 is the caller's new
    // control ID. Joining with the field delimiter after "MSH" also writes MSH-1.
    QStringList msh{u"MSH"_s,
                    encoding,
                    reading.receivingApplication,
                    reading.receivingFacility,
                    reading.sendingApplication,
                    reading.sendingFacility,
                    now.toString(u"yyyyMMddHHmmss"_s),
                    QString(),
                    u"ACK"_s + d.component + u"R01"_s,
                    escape(controlId, d),
                    u"P"_s,
                    version};
    // MSA-2 echoes the received control ID, and the reason is added as MSA-3 when the message
    // counts as refused.
    QStringList msa{u"MSA"_s, code, escape(reading.message.controlId, d)};
    if (reading.message.isRefused())
        msa << escape(reading.message.error, d);
    return msh.join(f) + u'\r' + msa.join(f) + u'\r';
}

} // namespace exam::Hl7
