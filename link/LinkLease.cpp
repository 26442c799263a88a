/*
 * Leases on one link form a doubly linked list whose newest end is kept on the link. Each lease
 * records the events it touched together with the handler it found on each. When a lease ends,
 * each saved handler goes to the nearest newer lease holding the same event, or else back onto the
 * event, and then the lease unlinks itself. LinkGone cuts a lease off from a link that is
 * destroyed first, so its destructor does nothing.
 */
#include "LinkLease.h"

#include "TVgNetCommunication.h"

#include <QtGlobal>

LinkLease::LinkLease(TVgNetCommunication& link) : m_link(&link), m_older(link.m_newestLease)
{
    if (m_older)
        m_older->m_newer = this;
    link.m_newestLease = this;
}

LinkLease::~LinkLease()
{
    if (!m_link)
        return;
    for (const Held& held : m_held) {
        LinkLease* newer = m_newer;
        while (newer && !newer->Find(held.event))
            newer = newer->m_newer;
        if (newer)
            newer->Find(held.event)->saved = held.saved;  // the newer lease puts back what we found
        else
            *held.event = held.saved;
    }
    if (m_older)
        m_older->m_newer = m_newer;
    if (m_newer)
        m_newer->m_older = m_older;
    else
        m_link->m_newestLease = m_older;
}

void LinkLease::Install(TVgEventBase& event, const TVgEventBase& handler)
{
    Q_ASSERT(m_link);
    const auto* at = reinterpret_cast<const char*>(&event);
    const auto* link = reinterpret_cast<const char*>(m_link);
    // This check runs only in builds where Q_ASSERT is active.
    Q_ASSERT(at >= link && at < link + sizeof(TVgNetCommunication));
    Q_UNUSED(at);
    Q_UNUSED(link);
    // Only the first Install on an event saves what was there, so a later Set never saves this
    // lease's own handler.
    if (!Find(&event))
        m_held.push_back({&event, event});
    event = handler;
}

LinkLease::Held* LinkLease::Find(const TVgEventBase* event)
{
    for (Held& held : m_held)
        if (held.event == event)
            return &held;
    return nullptr;
}

void LinkLease::LinkGone()
{
    m_link = nullptr;
    m_older = m_newer = nullptr;
}
