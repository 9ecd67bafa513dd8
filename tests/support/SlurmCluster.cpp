/*
 * Starts a private Slurm cluster through the project's script and learns its configuration and
 * state folder from the script's output. Run executes Slurm commands with SLURM_CONF pointed at
 * that cluster, and the destructor stops it.
 */
#include "tests/support/SlurmCluster.h"

#include <sstream>

namespace support {

namespace {

const std::string kScript = std::string(SONOVERT_SOURCE_DIR) + "/scripts/slurm-cluster.sh";

}  // namespace

SlurmCluster::SlurmCluster() {
    ChildOptions options;
    options.timeoutMs = 60000;
    ChildResult started = RunChild({kScript, "start"}, options);
    if (!started.exited || started.status != 0) {
        m_problem = "the cluster did not start: " + started.err;
        return;
    }
    std::istringstream lines(started.out);
    // Only lines with the two export prefixes are kept. A later matching line overwrites an
    // earlier one.
    for (std::string line; std::getline(lines, line);) {
        const std::string conf = "export SLURM_CONF=", dir = "export SONOVERT_SLURM_DIR=";
        if (line.rfind(conf, 0) == 0) m_conf = line.substr(conf.size());
        if (line.rfind(dir, 0) == 0) m_dir = line.substr(dir.size());
    }
    if (m_conf.empty()) m_problem = "the cluster's script said nothing of its configuration: " + started.out;
}

SlurmCluster::~SlurmCluster() {
    // The cluster is stopped only when the start output named its state folder.
    if (!m_dir.empty()) RunChild({kScript, "stop", m_dir});
}

ChildResult SlurmCluster::Run(const std::vector<std::string>& argv, int timeoutMs) const {
    ChildOptions options;
    options.setEnv = {Conf()};
    options.timeoutMs = timeoutMs;
    return RunChild(argv, options);
}

}  // namespace support
