/* Preloaded into sanitizer runs: libraries stay loaded to the end, so that the leak check can still read the memory
   they point to from their own data and name their frames. Otherwise a display driver that is closed at exit leaves
   its live blocks looking leaked. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
