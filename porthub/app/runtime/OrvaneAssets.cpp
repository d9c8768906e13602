// Stand-in for the edge runtime's asset library: it exists so that the start-up's package
// check finds a versioned library to compare and an archive to unpack. It does nothing.
extern "C" __attribute__((visibility("default"))) int OrvaneAssetsVersion()
{
    return 1;
}
