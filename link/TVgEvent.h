// TVgEvent: an event closure, an object and one of its member functions.
// Two closures are equal when they name the same object and the same member
// function, so a handler can ask "is OnReceiver this operation of this
// instance" with a plain ==. An unassigned closure is skipped when raised.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

template <typename Signature>
class TVgEvent;

template <typename... Args>
class TVgEvent<void(Args...)> {
public:
    TVgEvent() = default;
    TVgEvent(std::nullptr_t) {}

    // The object is stored as the class that declares the method, so a closure
    // made from a derived pointer equals one made from the base pointer.
    template <typename T, typename C>
        requires std::is_base_of_v<C, T>
    TVgEvent(T* object, void (C::*method)(Args...))
        : m_object(static_cast<C*>(object)), m_invoke(&Invoke<C>)
    {
        static_assert(sizeof(method) <= sizeof(m_method), "member function pointer too large");
        std::memcpy(m_method, &method, sizeof(method));
    }

    explicit operator bool() const { return m_invoke != nullptr; }

    // Raises the event; an unassigned event does nothing.
    void operator()(Args... args) const
    {
        if (m_invoke)
            m_invoke(m_object, m_method, args...);
    }

    // The invoker is left out on purpose: the same template instance may sit at
    // different addresses in the poller and in the plug-in.
    friend bool operator==(const TVgEvent& a, const TVgEvent& b)
    {
        return a.m_object == b.m_object && (a.m_invoke == nullptr) == (b.m_invoke == nullptr)
            && std::memcmp(a.m_method, b.m_method, sizeof(a.m_method)) == 0;
    }

private:
    struct Probe {};
    using Stored = unsigned char[sizeof(void (Probe::*)())];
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

    void* m_object = nullptr;
    Invoker m_invoke = nullptr;
    alignas(void*) Stored m_method = {};
};
