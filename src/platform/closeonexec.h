#pragma once
// Keeping the program's descriptors out of the programs it starts (the file
// manager, the secret store's tool, a browser): a child must never hold the
// program's connections, files or sound device open.
//
// The program's own opens ask for close-on-exec as they open. Libraries open
// a few descriptors of their own (wake-up pipes, sound servers); MarkAll
// turns the flag on for every descriptor open at the moment, and ForChild is
// the step a starter runs in the new process just before the exec.
namespace CloseOnExec {

// Sets close-on-exec on every open descriptor above standard error.
void MarkAll();

// For QProcess::setChildProcessModifier: runs in the child between fork and
// exec (async-signal-safe), marks every descriptor above standard error.
void ForChild();

}  // namespace CloseOnExec
