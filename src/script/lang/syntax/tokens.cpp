/*
 * Gives name tokens their terminal code here, as tokens.h does not include lexer.h.
 */
#include "script/lang/syntax/tokens.h"

#include "script/lang/syntax/lexer.h"

int IdentThing::TokenType() const { return TOK_IDENT; }
