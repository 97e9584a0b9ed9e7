/* Grammar of the trigger language.  The productions stand in their fixed order; "&&" binds
   tighter than "||" and both group from the left.  There are no error productions: the first
   syntax error ends the parse. */
%define api.pure full
%define api.prefix {tl}
%parse-param {tl::TLParser& ps}
%lex-param {tl::TLParser& ps}

%code requires {
#include <cstdint>
#include <string>
namespace tl {
class TLParser;
// The parser's value: a 32-bit integer, a double or a text.
struct TLValue {
    uint32_t i;
    double d;
    const std::string* s;
};
}
#define TLSTYPE tl::TLValue
// The value is plain data, so the parser may move its stacks when they grow.
#define TLSTYPE_IS_TRIVIAL 1
#define YYSTYPE_IS_TRIVIAL 1
}

%code {
#include "tl_parser_state.h"
int tllex(TLSTYPE* value, tl::TLParser& ps) { return ps.Lex(value); }
void tlerror(tl::TLParser& ps, const char* message) { ps.Error(message); }
#define YYINITDEPTH 100
#define YYMAXDEPTH 10000000
}

%token TL_IF 257 TL_ELSE 258 TL_GOTO 259 TL_DATA 260 TL_EDGE 261 TL_TIME 262 TL_TIMES 263
%token TL_SYNC 264 TL_MASK 265 TL_UNMASK 266 TL_SEQ 267 TL_START 268 TL_PAUSE 269 TL_STOP 270
%token TL_INC 271 TL_DES 272 TL_CLEAR 273 TL_ANDAND 274 TL_OROR 275 TL_AND 276 TL_OR 277
%token TL_BUS 278 TL_GOES 279 TL_CHANGED 280 TL_LASTS 281 TL_OCCURS 282 TL_PRESENT 283
%token TL_DELAY 284 TL_PDELAY 285 TL_INTEGER 286 TL_LOW 287 TL_HIGH 288 TL_RISING 289
%token TL_FALLING 290 TL_EITHER 291 TL_REAL 292 TL_IDENT 293 TL_STRING 294 TL_ASSIGN 295
%token TL_EQ 296 TL_LT 297 TL_GT 298 TL_LE 299 TL_GE 300 TL_NE 301 TL_COUNTER 302 TL_TIMER 303
%token TL_COLLECTOR 304 TL_TRUE 305 TL_FALSE 306

%left TL_OROR
%left TL_ANDAND

/* A step followed by a label either continues the steps of its group or starts a new group
   without declarations; both read the same program, and shifting keeps one group. */
%expect 1

%%

program: units ;
units: unit ;
units: unit units ;
unit: declarations steps ;
declarations: %empty ;
declarations: declaration declarations ;
steps: step ;
steps: step steps ;
declaration: bus_decl ;
declaration: data_decl ;
declaration: time_decl ;
declaration: seq_decl ;
seq_decl: TL_SEQ TL_IDENT TL_ASSIGN sequence ';' { ps.DeclareSequence(*$2.s, *$4.s); } ;
bus_decl: TL_BUS TL_IDENT TL_ASSIGN bus_value ';' { ps.Declare(*$2.s, tl::kBusSymbol, $4.i); } ;
bus_value: TL_INTEGER ;
bus_value: bus ;
data_decl: TL_DATA TL_IDENT TL_ASSIGN data ';' { ps.Declare(*$2.s, tl::kDataSymbol, $4.i); } ;
data_decl: TL_EDGE TL_IDENT TL_ASSIGN data ';' { ps.Declare(*$2.s, tl::kDataSymbol, $4.i); } ;
time_decl: TL_TIME TL_IDENT TL_ASSIGN time ';' { ps.DeclareTime(*$2.s, $4.d); } ;
step: TL_IDENT ':' TL_IF '(' condition ')' '{' then_actions '}' { ps.MakeStep(*$1.s); } ;
step: TL_IDENT ':' TL_IF '(' condition ')' '{' then_actions '}' TL_ELSE '{' else_actions '}'
      { ps.MakeStep(*$1.s); } ;
condition: TL_TRUE { ps.MakeEvent(0, tl::kAlways, 0); } ;
condition: TL_FALSE { ps.MakeEvent(0, tl::kNever, 0); } ;
condition: condition TL_ANDAND condition { ps.JoinConditions(1); } ;
condition: condition TL_OROR condition { ps.JoinConditions(0); } ;
condition: term ;
term: event ;
term: counter_cond ;
term: timer_cond ;
term: '(' condition ')' ;
event: bus compare data qualifier { ps.MakeEvent($1.i, $2.i, $3.i); } ;
event: bus TL_PRESENT sequence { ps.MakePresentEvent($1.i, *$3.s); } ;
event: sync { ps.MakeEvent(0, tl::kAlways, 0); } ;
event: bus TL_CHANGED { ps.AddQualifier(tl::kChanged); ps.MakeEvent($1.i, tl::kAlways, 0); } ;
bus: TL_IDENT { $$.i = ps.BusSymbol(*$1.s); } ;
bus: TL_BUS '[' TL_INTEGER ']' { $$.i = $3.i; } ;
bus: bus '[' TL_INTEGER ']' { $$.i = ps.BusIndex($1.i, $3.i); } ;
bus: '(' bus TL_AND bus ')' { $$.i = $2.i & $4.i; } ;
bus: '(' bus TL_OR bus ')' { $$.i = $2.i | $4.i; } ;
time: TL_IDENT { $$.d = ps.TimeSymbol(*$1.s); } ;
time: number TL_IDENT { $$.d = ps.TimeWithUnit($1.d, *$2.s); } ;
number: TL_INTEGER { $$.d = static_cast<double>($1.i); } ;
number: TL_REAL ;
data: TL_IDENT { $$.i = ps.DataSymbol(*$1.s); } ;
data: TL_INTEGER ;
data: edge_kind ;
data: TL_MASK '(' bus ',' data ')' { $$.i = ps.Mask($3.i, $5.i); } ;
data: TL_UNMASK '(' bus ',' data ')' { $$.i = ps.Unmask($3.i, $5.i); } ;
data: '(' data TL_AND data ')' { $$.i = $2.i & $4.i; } ;
data: '(' data TL_OR data ')' { $$.i = $2.i | $4.i; } ;
sequence: TL_IDENT { $$.s = ps.SequenceSymbol(*$1.s); } ;
sequence: TL_STRING ;
sequence: TL_MASK '(' bus ',' sequence ')' { $$.s = ps.MaskSequence($3.i, *$5.s); } ;
sequence: TL_UNMASK '(' bus ',' sequence ')' { $$.s = ps.UnmaskSequence($3.i, *$5.s); } ;
qualifier: %empty ;
qualifier: lasts ;
qualifier: occurs ;
qualifier: sync ;
qualifier: TL_CHANGED { ps.AddQualifier(tl::kChanged); } ;
qualifier: TL_DELAY time { ps.SetDelay(tl::kDelay, $2.d); } ;
qualifier: TL_PDELAY time { ps.SetDelay(tl::kPDelay, $2.d); } ;
lasts: TL_LASTS TL_TIME TL_GT time { ps.SetLasts($4.d, 18446744073709551616.0); } ;
lasts: TL_LASTS TL_TIME TL_LT time { ps.SetLasts(0, $4.d); } ;
lasts: TL_LASTS time TL_LT TL_TIME TL_LT time { ps.SetLasts($2.d, $6.d); } ;
occurs: TL_OCCURS data TL_TIMES { ps.SetOccurs($2.i); } ;
sync: TL_SYNC '(' bus ',' data ',' data ')' { ps.AddSync($3.i, $5.i, $7.i); } ;
edge_kind: TL_LOW { $$.i = 0; } ;
edge_kind: TL_FALLING { $$.i = 0; } ;
edge_kind: TL_HIGH { $$.i = 1; } ;
edge_kind: TL_RISING { $$.i = 1; } ;
edge_kind: TL_EITHER { $$.i = 2; } ;
counter_cond: TL_COUNTER '[' TL_INTEGER ']' compare data
      { ps.MakeCounterCondition($3.i, $5.i, $6.i); } ;
timer_cond: TL_TIMER '[' TL_INTEGER ']' compare time { ps.MakeTimerCondition($3.i, $5.i, $6.d); } ;
compare: TL_EQ { $$.i = tl::kEqual; } ;
compare: TL_ASSIGN { $$.i = tl::kEqual; } ;
compare: TL_LT { $$.i = tl::kLess; } ;
compare: TL_GT { $$.i = tl::kGreater; } ;
compare: TL_LE { $$.i = tl::kLessEqual; } ;
compare: TL_GE { $$.i = tl::kGreaterEqual; } ;
compare: TL_NE { $$.i = tl::kNotEqual; } ;
compare: TL_GOES { $$.i = tl::kGoes; } ;
then_actions: actions { ps.TakeActions(true); } ;
else_actions: actions { ps.TakeActions(false); } ;
actions: action actions ;
actions: action ;
action: timer_action ;
action: counter_action ;
action: collector_action ;
action: goto_action ;
timer_action: TL_TIMER '[' TL_INTEGER ']' '.' timer_verb ';' { ps.AddTimerAction($3.i, $6.i); } ;
counter_action: TL_COUNTER '[' TL_INTEGER ']' '.' counter_verb ';'
      { ps.AddCounterAction($3.i, $6.i); } ;
timer_verb: TL_START { $$.i = 1; } ;
timer_verb: TL_STOP { $$.i = 2; } ;
timer_verb: TL_CLEAR { $$.i = 3; } ;
counter_verb: TL_INC { $$.i = 1; } ;
counter_verb: TL_DES { $$.i = 2; } ;
counter_verb: TL_CLEAR { $$.i = 3; } ;
collector_action: TL_COLLECTOR '.' collector_verb ';' ;
collector_verb: TL_START ;
collector_verb: TL_PAUSE ;
collector_verb: TL_STOP ;
goto_action: TL_GOTO TL_IDENT ';' { ps.AddGoto(*$2.s); } ;

%%
