#pragma once
// Gives the play core its Windows Media, Real and Flash back ends. A factory
// already set (by a test, say) is left as it is.
void InstallPlayKernelFactories();
