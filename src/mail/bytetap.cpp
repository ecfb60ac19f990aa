/*
 * Defines a GMime filter type that shows each non-empty piece flowing through it to a ByteWatcher
 * and hands the same buffer back untouched. byteTapFilter creates an instance and gives it a heap
 * copy of the watcher. Copying a filter copies its watcher, and finalizing the instance deletes
 * it.
 */
#include "mail/bytetap.h"

namespace Mail {

namespace {

struct ByteTap {
    GMimeFilter parent;
    // Owned by the filter: set by byteTapFilter or copyTap, null until then, deleted in
    // finalizeTap.
    ByteWatcher* watcher;
};

struct ByteTapClass {
    GMimeFilterClass parent;
};

GType byte_tap_get_type();
G_DEFINE_TYPE(ByteTap, byte_tap, GMIME_TYPE_FILTER)

ByteTap* asTap(GMimeFilter* filter)
{
    return G_TYPE_CHECK_INSTANCE_CAST(filter, byte_tap_get_type(), ByteTap);
}

void passOn(GMimeFilter* filter, char* in, size_t length, size_t prespace, char** out,
            size_t* outLength, size_t* outPrespace)
{
    // The output points at the input with its prespace, so nothing is copied or changed; empty
    // pieces reach no watcher.
    if (length > 0)
        (*asTap(filter)->watcher)(in, length);
    *out = in;
    *outLength = length;
    *outPrespace = prespace;
}

GMimeFilter* copyTap(GMimeFilter* filter)
{
    auto* copy = G_TYPE_CHECK_INSTANCE_CAST(g_object_new(byte_tap_get_type(), nullptr),
                                            byte_tap_get_type(), ByteTap);
    // Each copy holds its own watcher, so finalizing one filter never frees another's.
    copy->watcher = new ByteWatcher(*asTap(filter)->watcher);
    return GMIME_FILTER(copy);
}

void resetTap(GMimeFilter*) {}

void finalizeTap(GObject* object)
{
    delete G_TYPE_CHECK_INSTANCE_CAST(object, byte_tap_get_type(), ByteTap)->watcher;
    G_OBJECT_CLASS(byte_tap_parent_class)->finalize(object);
}

void byte_tap_class_init(ByteTapClass* tapClass)
{
    G_OBJECT_CLASS(tapClass)->finalize = finalizeTap;
    GMimeFilterClass* filterClass = GMIME_FILTER_CLASS(tapClass);
    filterClass->copy = copyTap;
    filterClass->filter = passOn;
    // Flushing holds nothing back, so completing is the same pass-through as filtering.
    filterClass->complete = passOn;
    filterClass->reset = resetTap;
}

void byte_tap_init(ByteTap* tap)
{
    tap->watcher = nullptr;
}

} // namespace

GObjectPtr<GMimeFilter> byteTapFilter(ByteWatcher watcher)
{
    auto* tap = G_TYPE_CHECK_INSTANCE_CAST(g_object_new(byte_tap_get_type(), nullptr),
                                           byte_tap_get_type(), ByteTap);
    tap->watcher = new ByteWatcher(std::move(watcher));
    return adopt(GMIME_FILTER(tap));
}

} // namespace Mail
