// Under the address sanitizer, an allocation that the system refuses must
// come back as a null pointer, as it does in an ordinary build, so that the
// allocation report can be tested.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
