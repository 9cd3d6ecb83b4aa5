#pragma once

#include <pthread.h>

#include <memory>

// One process-wide instance of T, made with T's default constructor by
// whichever thread asks first, and shared by reference counting. Every user
// keeps the copy it got for as long as it uses the object:
//
//     std::shared_ptr<CommandMap> cmd = Singleton<CommandMap>::instance();
//
// The instance lives until the last copy is gone, which for the central
// objects is the end of the process.
template <typename T>
class Singleton {
public:
    Singleton() = delete;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static std::shared_ptr<T> instance() {
        pthread_once(&ponce_, &Singleton::init);
        return value_;
    }

private:
    // pthread_once wants a plain function; it runs exactly once even when
    // several threads ask at the same moment, and the others wait for it.
    static void init() { value_ = std::make_shared<T>(); }

    static std::shared_ptr<T> value_;
    static pthread_once_t ponce_;
};

template <typename T>
std::shared_ptr<T> Singleton<T>::value_;

template <typename T>
pthread_once_t Singleton<T>::ponce_ = PTHREAD_ONCE_INIT;
