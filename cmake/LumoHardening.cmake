# Debian's hardening flags (what `dpkg-buildflags` gives with hardening=+all) for every
# target of every build, so that a practice that builds from source gets the same binaries
# as the package: stack protector, checked string and memory functions, format strings
# that cannot be taken from data, relocations read-only and bound at start, and PIE.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The checked functions need optimisation: without it the compiler only warns. Level 3 is
# level 2 plus the sizes known only at run time: at level 2 the compiler proved every call
# of the two programs safe or of unknown size, and none was checked. A glibc older than
# 2.34, or a compiler without __builtin_dynamic_object_size, takes it as level 2. A
# compiler that sets its own level already is overridden, not redefined.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
