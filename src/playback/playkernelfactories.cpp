/*
 * Fills the play core's four static factory slots with functions that each build one kernel, with
 * the core passed in as its owner. No kernel is built here: that happens when a slot's function is
 * called.
 */
#include "playback/playkernelfactories.h"

#include "playback/flashplaykernel.h"
#include "playback/playcore.h"
#include "playback/realplayerplaykernel.h"
#include "playback/wmdrmplayerplaykernel.h"
#include "playback/wmplaykernel.h"

void InstallPlayKernelFactories() {
    // The slots are static and so shared by all cores; a second call finds them filled and changes
    // nothing.
    if (!TKvoPlayCore::BassWmaKernelFactory)
        TKvoPlayCore::BassWmaKernelFactory = [](TKvoPlayCore* Core) -> std::unique_ptr<TKvoPlayKernelObject> {
            return std::make_unique<TKvoWMPlayKernel>(Core);
        };
    if (!TKvoPlayCore::WmpKernelFactory)
        TKvoPlayCore::WmpKernelFactory = [](TKvoPlayCore* Core) -> std::unique_ptr<TKvoPlayKernelObject> {
            return std::make_unique<TKvoWMDRMPlayerPlayKernel>(Core);
        };
    if (!TKvoPlayCore::RealKernelFactory)
        TKvoPlayCore::RealKernelFactory = [](TKvoPlayCore* Core) -> std::unique_ptr<TKvoPlayKernelObject> {
            return std::make_unique<TKvoRealPlayerPlayKernel>(Core);
        };
    if (!TKvoPlayCore::FlashKernelFactory)
        TKvoPlayCore::FlashKernelFactory = [](TKvoPlayCore* Core) -> std::unique_ptr<TKvoPlayKernelObject> {
            return std::make_unique<TKvoFlashPlayKernel>(Core);
        };
}
