/*
 * Stores image settings in the site's workstation configuration under siteDir. ImageRequest::write
 * puts the patient number and item under keys CXUG and CXUGXM of section kHandOver. CaptureSource
 * reads and writes one number under a section and key both named kSource.
 */
#include "workstation/images/imagesettings.h"

#include "common/siteconfig.h"

using namespace Qt::StringLiterals;

namespace exam {

namespace {

const QString kHandOver = u"CXUGWW"_s;
const QString kSource = u"SPNY"_s;

} // namespace

bool ImageRequest::write(const QString &siteDir) const
{
    WorkstationConfig ini(siteDir);
    return ini.writeEntries(kHandOver, {{u"CXUG"_s, patientNumber}, {u"CXUGXM"_s, item}});
}

namespace CaptureSource {

int number(const QString &siteDir)
{
    return WorkstationConfig(siteDir).readInt(kSource, kSource, 0);
}

bool setNumber(const QString &siteDir, int number)
{
    WorkstationConfig ini(siteDir);
    return ini.write(kSource, kSource, QString::number(number));
}

} // namespace CaptureSource

} // namespace exam
