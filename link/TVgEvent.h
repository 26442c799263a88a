// TVgEvent: an event closure, an object and one of its member functions.
// Two closures are equal when they name the same object and the same member
// function. An unassigned closure is skipped when raised. Every signature
// shares one stored form (TVgEventBase), so a lease on the link can keep and
// restore handlers of any event.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

class TVgEventBase {
public:
    explicit operator bool() const { return m_invoke != nullptr; }

    // The invoker is left out on purpose: the same template instance may sit at
    // different addresses in the poller and in the plug-in.
    friend bool operator==(const TVgEventBase& a, const TVgEventBase& b)
    {
        return a.m_object == b.m_object && (a.m_invoke == nullptr) == (b.m_invoke == nullptr)
            && std::memcmp(a.m_method, b.m_method, sizeof(a.m_method)) == 0;
    }

protected:
    struct Probe {};
    using Stored = unsigned char[sizeof(void (Probe::*)())];
    using AnyInvoker = void (*)();

    void* m_object = nullptr;
    AnyInvoker m_invoke = nullptr;  // the signature's invoker, cast back when raised
    alignas(void*) Stored m_method = {};
};

template <typename Signature>
class TVgEvent;

template <typename... Args>
class TVgEvent<void(Args...)> : public TVgEventBase {
public:
    TVgEvent() = default;
    TVgEvent(std::nullptr_t) {}

    // The object is stored as the class that declares the method, so a closure
    // made from a derived pointer equals one made from the base pointer.
    template <typename T, typename C>
        requires std::is_base_of_v<C, T>
    TVgEvent(T* object, void (C::*method)(Args...))
    {
        static_assert(sizeof(method) <= sizeof(m_method), "member function pointer too large");
        m_object = static_cast<C*>(object);
        m_invoke = reinterpret_cast<AnyInvoker>(&Invoke<C>);
        std::memcpy(m_method, &method, sizeof(method));
    }

    // Raises the event; an unassigned event does nothing.
    void operator()(Args... args) const
    {
        if (m_invoke)
            reinterpret_cast<Invoker>(m_invoke)(m_object, m_method, args...);
    }

private:
    using Invoker = void (*)(void*, const Stored&, Args...);

    template <typename T>
    static void Invoke(void* object, const Stored& stored, Args... args)
    {
        void (T::*method)(Args...);
        std::memcpy(&method, stored, sizeof(method));
        // GCC inlines the virtual-call branch of a member pointer call and then
        // warns about the vtable read of a class that has none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        (static_cast<T*>(object)->*method)(args...);
#pragma GCC diagnostic pop
    }
};
