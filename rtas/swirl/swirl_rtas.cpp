/*
 * Creates the phaser's effect group, process and custom editor; the adapter's newCustomUI forwards
 * to the same template-built editor factory.
 */
#include "rtas/swirl/swirl_rtas.h"

CEffectGroup* NewSwirlGroup() { return new CSwirlGroup; }

CEffectProcess* NewSwirlProcessRTAS() { return CSwirlProcessRTAS::create(); }

rtas::ICustomUI* NewSwirlCustomUI(rtas::IProcess* process) {
    return rtas::newCustomUI<SwirlAdapter, CSwirlVSTEditor>(process);
}

rtas::ICustomUI* SwirlAdapter::newCustomUI(rtas::IProcess* process) { return NewSwirlCustomUI(process); }
