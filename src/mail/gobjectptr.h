// Ownership of GObject references (GMime's objects) in C++ scope.
#pragma once

#include <glib-object.h>
#include <memory>

namespace Mail {

struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};

template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference that a GMime "_new" function returned.
template <typename T> GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

} // namespace Mail
