/* The start of a console program for Microsoft's target over msvcrt.dll: the arguments from
   __getmainargs, main, exit. With stdio.h, the Wine suite's stand-in for the C runtime library a
   Developer Command Prompt's LIB names (libcmt.lib; tests/wine/test_sdk_zip.sh). */
typedef struct {
  int new_mode;
} startup_info;

__declspec(dllimport) int __getmainargs(int* argc, char*** argv, char*** environment, int wildcards,
                                        startup_info* info);
__declspec(dllimport) void exit(int status);

int main(int argc, char** argv);

void mainCRTStartup(void) {
  int argc = 0;
  char** argv = 0;
  char** environment = 0;
  startup_info info = {0};
  __getmainargs(&argc, &argv, &environment, 0, &info);
  exit(main(argc, argv));
}
