// A library the loader tests open at run time.
extern "C" __attribute__((visibility("default"))) int quarel_test_module_answer()
{
    return 42;
}
