/*
 * Provides the grainmill group, process and custom-UI factories, the last built from
 * GrainmillAdapter's traits and CGrainmillVSTEditor.
 */
#include "rtas/grainmill/grainmill_rtas.h"

CEffectGroup* NewGrainmillGroup() { return new CGrainmillGroup; }

CEffectProcess* NewGrainmillProcessRTAS() { return CGrainmillProcessRTAS::create(); }

rtas::ICustomUI* NewGrainmillCustomUI(rtas::IProcess* process) {
    return rtas::newCustomUI<GrainmillAdapter, CGrainmillVSTEditor>(process);
}

rtas::ICustomUI* GrainmillAdapter::newCustomUI(rtas::IProcess* process) { return NewGrainmillCustomUI(process); }
