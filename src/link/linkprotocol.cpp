/*
 * Forwards written bytes, delivered messages and notes to the handlers given by setHandlers();
 * each is skipped while its handler is unset.
 */
#include "link/linkprotocol.h"

namespace exam {

void LinkProtocol::write(const QByteArray &bytes) const
{
    if (m_handlers.write)
        m_handlers.write(bytes);
}

void LinkProtocol::deliver(const LinkMessage &message) const
{
    if (m_handlers.message)
        m_handlers.message(message);
}

void LinkProtocol::note(const QString &text, bool warning) const
{
    if (m_handlers.note)
        m_handlers.note({warning, text});
}

} // namespace exam
