#pragma once

#include <QString>

namespace exam {

// The request whose pictures the image capture window shows, handed over through
// "vozod.ini" section CXUGWW: the patient number (key CXUG) and the examination item (key
// CXUGXM). The result entry and result query windows write it before they open the image
// capture window, which reads it once, when it is created.
struct ImageRequest
{
    QString patientNumber;
    QString item;

    static ImageRequest read(const QString &siteDir);
    bool write(const QString &siteDir) const;
};

// The video source the capture uses: "vozod.ini" SPNY/SPNY, counted from 1; 0 when not set.
namespace CaptureSource {

int number(const QString &siteDir);
bool setNumber(const QString &siteDir, int number);

} // namespace CaptureSource

} // namespace exam
