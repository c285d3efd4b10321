/*
 * Entry point of a program linked without a C runtime's start files: it asks
 * msvcrt.dll for the command line, runs main and leaves through exit, which
 * flushes standard output.
 */
typedef struct {
  int newMode;
} StartupInfo;

int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards,
                          StartupInfo* info);
void __cdecl exit(int status);
int main(int argc, char** argv);

void __cdecl mainCRTStartup(void) {
  int argc = 0;
  char** argv = 0;
  char** env = 0;
  StartupInfo info;
  info.newMode = 0;
  __getmainargs(&argc, &argv, &env, 0, &info);
  exit(main(argc, argv));
}
