// The simulated filter graph with its media control: filters by name,
// direct connections (through the network provider's topology step, as the
// platform's graph does), run, stop and state queries, with fault injection.
#pragma once

#include <string>
#include <vector>

#include "sim/bda/sim_bda_objects.h"

namespace kvdise::sim {

class SimFilterGraph : public SimBdaObject {
 public:
  SimFilterGraph();

  struct Connection {
    std::string upstream;  // filter name in the graph
    std::string output;    // pin name
    std::string downstream;
    std::string input;
  };

  // Inspection.
  std::vector<std::string> FilterNames() const;
  std::vector<Connection> Connections() const;
  bool running() const { return running_; }
  int run_requests() const { return runRequests_; }
  int stop_requests() const { return stopRequests_; }
  int state_queries() const { return stateQueries_; }

  // Fault injection.
  platform::HResult runResult = 0;     // Run fails with this (the graph stays stopped)
  int queriesBeforeStopped = 0;        // after a stop, this many state queries still say running
  platform::HResult removeResult = 0;  // RemoveFilter fails with this

  // The platform operations.
  platform::HResult Add(SimFilter* filter, const char* name);
  platform::HResult Remove(SimFilter* filter);
  std::vector<SimFilter*> Filters() const;
  platform::HResult Connect(SimPin* output, SimPin* input);
  platform::HResult Run();
  platform::HResult Stop();
  platform::FilterState State();

 private:
  void Disconnect(SimFilter* filter);

  std::vector<SimFilter*> filters_;
  bool running_ = false;
  int pendingQueries_ = 0;
  int runRequests_ = 0;
  int stopRequests_ = 0;
  int stateQueries_ = 0;
};

}  // namespace kvdise::sim
