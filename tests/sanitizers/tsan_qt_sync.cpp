// Makes Qt's own hand-overs between threads visible to ThreadSanitizer. Qt is not built
// with it, so a QMutex taken and released inside libQt5Core, and an event posted on
// one thread and delivered on another, leave no trace: every access made under such a
// lock, or handed over by a queued call, would be reported as a race.
//
// Preloaded (LD_PRELOAD) into the ThreadSanitizer test runs, this library stands in
// front of Qt's exported QMutex calls and of QMetaObject::invokeMethod's queued path,
// calls Qt's own function, and tells the runtime what happened: a lock is an acquire
// of the mutex, an unlock a release; posting an event is a release, and delivering any
// event an acquire, of one address that stands for Qt's posted-event queues (whose
// lock every poster and every deliverer takes). Nothing else changes.
//
// In processes without Qt (Python, openssl) or without ThreadSanitizer it does
// nothing: the runtime's annotations are weak and Qt's functions are looked up when
// first called.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
void __tsan_acquire(void* addr) __attribute__((weak));
void __tsan_release(void* addr) __attribute__((weak));
}

namespace {

char g_postedEvents; // the address standing for every posted-event queue

void acquire(void* address)
{
    if (__tsan_acquire)
        __tsan_acquire(address);
}

void release(void* address)
{
    if (__tsan_release)
        __tsan_release(address);
}

template<class F> F qt(const char* name)
{
    void* f = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!f)
        f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "tsan_qt_sync: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// Runs for every event Qt delivers, on the delivering thread, before the receiver.
bool onEventDelivered(void**)
{
    acquire(&g_postedEvents);
    return false; // deliver as usual
}

__attribute__((constructor)) void registerDeliveryHook()
{
    using Register = bool (*)(int, bool (*)(void**));
    if (void* reg = dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE"))
        reinterpret_cast<Register>(reg)(0 /* QInternal::EventNotifyCallback */, onEventDelivered);
}

} // namespace

extern "C" {

// void QMutex::lock()
void _ZN6QMutex4lockEv(void* self)
{
    static const auto real = qt<void (*)(void*)>("_ZN6QMutex4lockEv");
    real(self);
    acquire(self);
}

// void QMutex::unlock()
void _ZN6QMutex6unlockEv(void* self)
{
    static const auto real = qt<void (*)(void*)>("_ZN6QMutex6unlockEv");
    release(self);
    real(self);
}

// bool QMutex::tryLock(int)
bool _ZN6QMutex7tryLockEi(void* self, int timeout)
{
    static const auto real = qt<bool (*)(void*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = real(self, timeout);
    if (locked)
        acquire(self);
    return locked;
}

// The slow paths of QBasicMutex's inline lock and unlock; their fast paths are atomics
// on the mutex's first word, which the runtime sees already.
void _ZN11QBasicMutex12lockInternalEv(void* self)
{
    static const auto real = qt<void (*)(void*)>("_ZN11QBasicMutex12lockInternalEv");
    real(self);
    acquire(self);
}

void _ZN11QBasicMutex14unlockInternalEv(void* self)
{
    static const auto real = qt<void (*)(void*)>("_ZN11QBasicMutex14unlockInternalEv");
    release(self);
    real(self);
}

// void QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)
void _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(void* object,
                                                                                                       void* slot,
                                                                                                       int type,
                                                                                                       void* ret)
{
    static const auto real = qt<void (*)(void*, void*, int, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    release(&g_postedEvents);
    real(object, slot, type, ret);
}

// void QCoreApplication::postEvent(QObject*, QEvent*, int)
void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void* receiver, void* event, int priority)
{
    static const auto real = qt<void (*)(void*, void*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    release(&g_postedEvents);
    real(receiver, event, priority);
}

} // extern "C"
