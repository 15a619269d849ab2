#include <cstdio>

// The application window comes with the application shell; until then the program only
// says so, so that the run command proves the build without pretending to be more.
int main()
{
    std::printf("Quorva for PX-70QR+: the core libraries are built, but there is no application window yet.\n");
    return 0;
}
