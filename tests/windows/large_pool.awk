# Writes a pool of 300 000 new players, large enough that its save takes a
# while under Wine: `awk -f large_pool.awk > elo_data.json`.
BEGIN {
  printf "{\"players\":["
  for (i = 0; i < 300000; i++) {
    printf "%s{\"id\":\"p%d\",\"wins\":0,\"losses\":0,\"ties\":0,", (i ? "," : ""), i
    printf "\"rating\":{\"rating\":1500.0,\"deviation\":350.0,\"volatility\":0.06}}"
  }
  printf "]}\n"
}
