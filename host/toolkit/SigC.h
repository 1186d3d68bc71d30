#pragma once
// The signal and slot names the plug-in is written against (the toolkit's
// SigC namespace), mapped onto libsigc++ 2.0.

#include <sigc++/sigc++.h>

namespace SigC {

// Base of every object that slots may point at: its connections end with it.
using Object = sigc::trackable;

template <class R>
using Signal0 = sigc::signal<R>;
template <class R, class P1>
using Signal1 = sigc::signal<R, P1>;
template <class R, class P1, class P2>
using Signal2 = sigc::signal<R, P1, P2>;

// slot(object, &Class::method): a slot calling the method on the object.
template <class Obj, class Cls, class R, class... Args>
auto slot(Obj& object, R (Cls::*method)(Args...))
{
    return sigc::mem_fun(object, method);
}

// slot(function): a slot calling a free function.
template <class R, class... Args>
auto slot(R (*function)(Args...))
{
    return sigc::ptr_fun(function);
}

}  // namespace SigC

// CONNECT(signal, Class::method) inside a member function of Class.
#define CONNECT(signal, method) (signal).connect(SigC::slot(*this, &method))
