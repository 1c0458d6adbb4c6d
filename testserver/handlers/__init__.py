"""Handlers of the test server: the RPC layer's own functions
(rpc_builtin), the scripted steps (script) and the server commands
(commands)."""
