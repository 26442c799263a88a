// LinkLease: handlers on the link's events for as long as their owner lives.
// A lease installs the handlers it is given and, when it ends, puts back what
// each event had before. Leases may end in any order: one that ends under a
// newer lease on the same event hands its saved handler on to that lease, so
// the event never comes back to a handler whose owner has gone. Owners keep
// the lease as a member (std::optional for one that comes and goes).
#pragma once

#include "LinkExport.h"
#include "TVgEvent.h"

#include <type_traits>
#include <vector>

class TVgNetCommunication;

class VGLINK_EXPORT LinkLease {
public:
    explicit LinkLease(TVgNetCommunication& link);
    ~LinkLease();
    LinkLease(const LinkLease&) = delete;
    LinkLease& operator=(const LinkLease&) = delete;

    // Installs a handler on one of the link's events (nullptr: none while the
    // lease lasts). Setting an event again replaces this lease's handler.
    template <typename Signature>
    LinkLease& Set(TVgEvent<Signature>& event, std::type_identity_t<TVgEvent<Signature>> handler)
    {
        Install(event, handler);
        return *this;
    }

    // The link is gone when it was destroyed before the lease.
    TVgNetCommunication* Link() const { return m_link; }

private:
    friend class TVgNetCommunication;
    struct Held {
        TVgEventBase* event;
        TVgEventBase saved;
    };

    void Install(TVgEventBase& event, const TVgEventBase& handler);
    Held* Find(const TVgEventBase* event);
    void LinkGone();

    TVgNetCommunication* m_link;
    std::vector<Held> m_held;
    LinkLease* m_older = nullptr;
    LinkLease* m_newer = nullptr;
};
