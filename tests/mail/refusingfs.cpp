// A file system that refuses names as Windows file systems do, put in front of the real one
// by LD_PRELOAD, for paths below a directory named "refusing": link() of a name that ends in
// a dot or a space, or that is a device name (CON, NUL, COM1, ... with any extension), fails
// with EINVAL; a name containing "REFUSED" fails whatever its form. A name containing
// "nfs-retransmit" is linked, and the link then answers EEXIST, as a link() over NFS does
// when its first reply was lost and the request was sent again.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace {

bool isDeviceName(const char* name)
{
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    std::size_t stem = strcspn(name, ".");
    for (std::size_t i = 0; i < sizeof devices / sizeof devices[0]; ++i) {
        if (stem == 3 && strncasecmp(name, devices[i], 3) == 0)
            return true;
    }
    return stem == 4 && (strncasecmp(name, "COM", 3) == 0 || strncasecmp(name, "LPT", 3) == 0) &&
           isdigit(static_cast<unsigned char>(name[3])) && name[3] != '0';
}

bool refusedName(const char* path)
{
    if (!strstr(path, "/refusing/"))
        return false;
    const char* name = std::strrchr(path, '/') + 1;
    std::size_t length = strlen(name);
    return strstr(name, "REFUSED") || isDeviceName(name) ||
           (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '));
}

} // namespace

extern "C" int link(const char* from, const char* to)
{
    using Link = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
    if (refusedName(to)) {
        errno = EINVAL;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0 && strstr(to, "/refusing/") && strstr(strrchr(to, '/'), "nfs-retransmit")) {
        errno = EEXIST;
        return -1;
    }
    return result;
}
