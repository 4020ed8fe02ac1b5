// Where the end-to-end driver finds the programs it runs and puts what it
// keeps (the build's files, unless variables of the same names, such as
// QN_E2E_UPDATER, name others), and the bounds of every wait.
#ifndef E2E_E2E_H
#define E2E_E2E_H

#include <windows.h>

#include <string>

// Every wait for a window, a state or a process ends after this.
constexpr DWORD WAIT_MS = 20000;
// A wait for what must not happen, where nothing shows that the program has
// gone past the point: long enough for it to have happened, were it to.
constexpr DWORD NEGATIVE_WAIT_MS = 2000;

// A path as Windows programs take it: Unix paths (from the build) become
// paths on drive Z:, which Wine maps to the Unix root.
std::string WindowsPath(const std::string& path);

std::string UpdaterExe();        // qnupdate.exe with the sample package
std::string BareUpdaterExe();    // the same program without a package
std::string PatchtoolExe();
std::string SamplePackageFile();              // the package qnupdate.exe carries
std::string SampleFolder(const char* version); // res/sample/v1 or v2
std::string PlantedDllFile();                 // a DLL that marks where it was loaded (probe/planted.cpp)
std::string LoadControlExe();                 // loads DLLs by name (probe/loadcontrol.cpp)

// The folder for screenshots (created on first use).
std::string ArtifactsFolder();
// A screenshot name for the running test: <suite>.<test>-<step>.png.
std::string ArtifactFile(const std::string& step);

// A folder that lives as long as the driver: packages and updaters built
// once and shared by the scenarios.
std::string WorkFolder();

#endif
