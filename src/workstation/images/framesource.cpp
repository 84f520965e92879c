/*
 * Picks the implementation at run time: a GeneratedSource only for the exact value "generated", a
 * CameraSource for any other or unset value; the caller owns the result.
 */
#include "workstation/images/framesource.h"

#include "workstation/images/camerasource.h"
#include "workstation/images/generatedsource.h"

using namespace Qt::StringLiterals;

namespace exam {

std::unique_ptr<FrameSource> FrameSource::create()
{
    if (qEnvironmentVariable("EXAM_VIDEO_SOURCE") == u"generated"_s)
        return std::make_unique<GeneratedSource>();
    return std::make_unique<CameraSource>();
}

} // namespace exam
