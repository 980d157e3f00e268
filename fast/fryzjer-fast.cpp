// fryzjer-fast [FACTOR]: runs the installed fryzjer with its time compressed
// FACTOR times (default 100), by preloading a library that shortens its
// sleeps. The program itself is unchanged. Both files are found next to this
// command, where the installation put them (the command's own location,
// never the environment or the current directory). Exit status: the
// program's, or 2 when the factor is bad or the run cannot start.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fast.h"
#include "number.h"

namespace {

const char HELP[] =
    "Usage: fryzjer-fast [--] [FACTOR]\n"
    "Run fryzjer with its time compressed FACTOR times (a whole number\n"
    "from 1 to %ld, default %ld): a whole run of about 33 minutes then takes\n"
    "about 20 seconds. Watch it with: fryzjer-fast | fryzjer-check --live\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: that of fryzjer, or 2 when FACTOR is bad or the run\n"
    "cannot start.\n";

int fail(const std::string &what)
{
    fprintf(stderr, "fryzjer-fast: %s\n", what.c_str());
    return 2;
}

int print(const char *text)
{
    if (fputs(text, stdout) < 0 || fflush(stdout) != 0)
        return fail(std::string("standard output: ") + strerror(errno));
    return 0;
}

// The directory this command's file is in.
std::string own_directory()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path)) : "";
}

} // namespace

int main(int argc, char **argv)
{
    std::string factor = std::to_string(MAX_FACTOR); // the default: the fastest that stays the program's run
    // "--" ends the options, as for fryzjer: what follows is the factor.
    bool ended = argc > 1 && strcmp(argv[1], "--") == 0;
    if (ended) {
        argv++;
        argc--;
    }
    if (argc > 2)
        return fail("too many arguments (see fryzjer-fast --help)");
    if (argc == 2) {
        std::string a = argv[1];
        if (!ended && (a == "--help" || a == "-h")) {
            char help[sizeof HELP + 32];
            snprintf(help, sizeof help, HELP, MAX_FACTOR, MAX_FACTOR);
            return print(help);
        }
        if (!ended && a == "--version")
            return print("fryzjer-fast (fryzjer) " FRYZJER_VERSION "\n");
        long v;
        if (read_number(a.c_str(), 1, MAX_FACTOR, &v) != 0)
            return fail("'" + a + "' is not a factor: a whole number from 1 to " + std::to_string(MAX_FACTOR) +
                        " (see fryzjer-fast --help)");
        factor = std::to_string(v);
    }
    std::string dir = own_directory();
    if (dir.empty())
        return fail("cannot find where this command is installed");
    std::string lib = dir + "/" FAST_LIBRARY, program = dir + "/fryzjer";
    // The loader splits its list of libraries at blanks and colons.
    if (lib.find_first_of(" :") != std::string::npos)
        return fail(lib + ": a path with a blank or colon cannot be preloaded");
    struct stat st;
    if (stat(lib.c_str(), &st) != 0)
        return fail(lib + ": " + strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(lib + ": not a file");
    if (setenv("LD_PRELOAD", lib.c_str(), 1) != 0 ||
        setenv(FACTOR_SETTING, factor.c_str(), 1) != 0)
        return fail(std::string("environment: ") + strerror(errno));
    char *args[] = {const_cast<char *>(program.c_str()), nullptr};
    execv(program.c_str(), args);
    return fail(program + ": " + strerror(errno));
}
