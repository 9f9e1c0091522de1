#pragma once
// The operator of a headless station: every box answered automatically and logged, the event
// loop's own pending-message passes, and those passes counted as the nested loops the close and
// the remote settings wait for.
#include "station/event_loop_interaction.h"
#include "station/station.h"
#include "support/automatic_answers.h"

struct AutomaticStationAnswers {
  EventLoopInteraction eventLoop;
  AutomaticAnswers automatic{eventLoop};
  EventLoopNestedLoops loops{eventLoop};

  void Watch(Station& station) { station.SetNestedLoops(&loops); }
};
