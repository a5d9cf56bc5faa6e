#pragma once

// What the engine's worker thread calls: once per wake-up for every live instrument.
class QSEThreadClient
{
public:
    virtual ~QSEThreadClient() = default;
    virtual void serviceStreams() = 0;
};
