/*
 * Creates the smear effect's group, process and custom editor; the adapter's newCustomUI forwards
 * to that factory, built by the template.
 */
#include "rtas/tidewarp/tidewarp_rtas.h"

CEffectGroup* NewTidewarpGroup() { return new CTidewarpGroup; }

CEffectProcess* NewTidewarpProcessRTAS() { return CTidewarpProcessRTAS::create(); }

rtas::ICustomUI* NewTidewarpCustomUI(rtas::IProcess* process) {
    return rtas::newCustomUI<TidewarpAdapter, CTidewarpVSTEditor>(process);
}

rtas::ICustomUI* TidewarpAdapter::newCustomUI(rtas::IProcess* process) { return NewTidewarpCustomUI(process); }
