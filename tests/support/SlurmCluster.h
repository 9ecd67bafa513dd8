#pragma once
// A private one-machine Slurm cluster for one test (scripts/slurm-cluster.sh): its own
// state folder and ports, stopped and removed when the object goes.

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace support {

class SlurmCluster {
public:
    SlurmCluster();
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    bool Ready() const { return !m_conf.empty(); }
    const std::string& Problem() const { return m_problem; }
    // Runs a Slurm command (sbatch, squeue, scancel...) against this cluster.
    ChildResult Run(const std::vector<std::string>& argv, int timeoutMs = 120000) const;
    // The environment that points Slurm's commands here.
    std::pair<std::string, std::string> Conf() const { return {"SLURM_CONF", m_conf}; }

private:
    std::string m_conf;
    std::string m_dir;
    std::string m_problem;
};

}  // namespace support
