set(sources
  loopback_listener.cpp loopback_listener.h
  pkce.cpp pkce.h
  salesforce_oauth.cpp salesforce_oauth.h
  salesforce_tokens.cpp
  token_store.cpp token_store.h)
