#pragma once

#include <QString>

namespace exam {

// The request whose pictures the image capture window shows: the patient number and the
// examination item. The result entry and result query windows hand it to the window they
// open, and write it to "vozod.ini" section CXUGWW (keys CXUG and CXUGXM) as the site's
// other programs expect it there.
struct ImageRequest
{
    QString patientNumber;
    QString item;

    bool write(const QString &siteDir) const;
};

// The video source the capture uses: "vozod.ini" SPNY/SPNY, counted from 1; 0 when not set.
namespace CaptureSource {

int number(const QString &siteDir);
bool setNumber(const QString &siteDir, int number);

} // namespace CaptureSource

} // namespace exam
