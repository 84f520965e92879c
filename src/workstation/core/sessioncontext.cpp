/*
 * Returns the one process-wide SessionContext, built on first call.
 */
#include "workstation/core/sessioncontext.h"

namespace exam {

SessionContext &SessionContext::instance()
{
    static SessionContext context;
    return context;
}

} // namespace exam
