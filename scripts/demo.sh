#!/usr/bin/env bash
# Builds the driver and runs vxsql, the main job, on the shipped examples:
# a join of clients, orders and products (three tables in three forms), the
# same clients with an outer join, sales grouped by product, the largest
# orders through JOIN ... ON with aliases and LIMIT, and the orders as CSV.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" >/dev/null
log="$(mktemp)"
if ! cmake --build "$build" -j "$(nproc)" --target vxsql >"$log" 2>&1; then
  cat "$log"; rm -f "$log"; exit 1
fi
rm -f "$log"
vxsql="$(cd "$build" && pwd)/tools/vxsql"

# BUILD_DIR names another build folder (default: build).
# A profile directory of its own, so the user's settings do not change the demo.
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
cd examples

clientes='CLIENTES.TXT (CHARSET=IBMPC, HEADERLINE=1, DELIMITER=";", NUM(3), CHAR(20), CHAR(12)) C'
pedidos='PEDIDOS.TXT (CHARSET=ANSI, HEADERLINE=1, DELIMITER=",", NUM(5), NUM(5), CHAR(4), NUM(6), DATE("MM/DD/YYYY")) O'
productos='PRODUCTO.TXT (CHARSET=ANSI, HEADERLINE=1, PARSE="[CODIGO] [DESCRIPCION         ][  PRECIO]", CHAR(6), CHAR(20), NUM(8,2)) P'

echo "== Pedidos con su cliente y su producto"
"$vxsql" --profile "$profile" \
  "SELECT O.NUMERO, C.NOMBRE, P.DESCRIPCION, O.CANTIDAD, P.PRECIO, O.FECHA
   FROM $clientes, $pedidos, $productos
   WHERE O.CLIENTE = C.ID AND O.PRODUCTO = P.CODIGO"

echo
echo "== Todos los clientes, con o sin pedidos (C.ID *= O.CLIENTE)"
"$vxsql" --profile "$profile" \
  "SELECT C.NOMBRE, C.CIUDAD, O.NUMERO FROM $clientes, $pedidos WHERE C.ID *= O.CLIENTE"

echo
echo "== Ventas por producto (GROUP BY, ORDER BY)"
"$vxsql" --profile "$profile" \
  "SELECT P.DESCRIPCION, COUNT(*), SUM(O.CANTIDAD), SUM(O.CANTIDAD * P.PRECIO)
   FROM $pedidos, $productos WHERE O.PRODUCTO = P.CODIGO
   GROUP BY P.DESCRIPCION ORDER BY 4 DESC"

echo
echo "== Los pedidos de mayor importe (JOIN ... ON, AS, LIMIT, comentarios)"
"$vxsql" --profile "$profile" \
  "SELECT O.NUMERO, C.NOMBRE AS CLIENTE, O.CANTIDAD * P.PRECIO AS IMPORTE
   FROM $pedidos JOIN $clientes ON O.CLIENTE = C.ID
        JOIN $productos ON O.PRODUCTO = P.CODIGO -- every order with its client and product
   ORDER BY IMPORTE DESC LIMIT 3"

echo
echo "== Pedidos en CSV"
"$vxsql" --profile "$profile" --csv "SELECT * FROM $pedidos"

echo
echo "== Lo que el controlador dice de sí mismo"
"$vxsql" --profile "$profile" --info
